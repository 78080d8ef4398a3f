"""GroundStation from Python: a site fixed at construction, held and handed out as copies."""
import pytest

from tarvelo import bodies, elements


def site(latitude=0.7, longitude=-1.9, altitude=0.35, id="haystack", name="Haystack"):
    position = elements.GeodeticPosition(latitude, longitude, altitude)
    position.id, position.name = id, name
    return position


def fields(position):
    return (position.id, position.name, position.latitude, position.longitude, position.altitude)


def test_values_are_those_of_the_position_given():
    station = bodies.GroundStation(site())
    assert (station.latitude, station.longitude, station.altitude) == (0.7, -1.9, 0.35)
    assert fields(station.position) == ("haystack", "Haystack", 0.7, -1.9, 0.35)
    unnamed = bodies.GroundStation(position=site(-0.0, 3.141592653589793, -0.4, "", None))
    assert fields(unnamed.position) == ("", None, -0.0, 3.141592653589793, -0.4)
    assert type(station).__module__ == "tarvelo.bodies"
    assert bodies.GroundStation.__text_signature__ == "(position)"


def test_the_station_and_its_readers_hold_independent_copies():
    position = site()
    station = bodies.GroundStation(position)
    position.id, position.name = "moved", None
    first = station.position
    assert first is not station.position
    first.id, first.name = "edited", "Edited"
    assert fields(station.position) == ("haystack", "Haystack", 0.7, -1.9, 0.35)
    for name in ("latitude", "longitude", "altitude", "position"):
        with pytest.raises(AttributeError):
            setattr(station, name, 0.0)


@pytest.mark.parametrize("argument", [3, "site", None, bodies.Satellite()])
def test_the_position_must_be_a_geodetic_position(argument):
    with pytest.raises(TypeError, match=r"^argument 'position': '\w+' object cannot be cast as 'GeodeticPosition'$"):
        bodies.GroundStation(argument)


def test_missing_argument_is_refused():
    with pytest.raises(TypeError, match="position"):
        bodies.GroundStation()
