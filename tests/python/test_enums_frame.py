"""The enumeration template, shown on the classes of the module frame."""
import pytest

from tarvelo.enums import DataRefreshMode, DevicePreference, PerformancePriority, ReferenceFrame, TimeSystem


def test_members_are_cached_class_attributes():
    assert TimeSystem.UTC is TimeSystem.UTC
    assert isinstance(TimeSystem.UTC, TimeSystem)
    assert TimeSystem.__module__ == "tarvelo.enums"


@pytest.mark.parametrize("cls, member, text, value", [
    (TimeSystem, TimeSystem.TT, "TT", 2),
    (ReferenceFrame, ReferenceFrame.J2000, "J2000", 3),
    (DevicePreference, DevicePreference.Auto, "Auto", None),
    (DataRefreshMode, DataRefreshMode.Background, "Background", None),
    (PerformancePriority, PerformancePriority.Balanced, "Balanced", None),
])
def test_text_forms_and_values(cls, member, text, value):
    assert member.get_name() == text
    assert str(member) == text
    assert repr(member) == f"{cls.__name__}('{text}')"
    assert hasattr(member, "get_value") == (value is not None)
    if value is not None:
        assert member.get_value() == value


def test_value_equality_with_false_order():
    assert DevicePreference.GPU == DevicePreference.GPU
    assert DevicePreference.CPU != DevicePreference.Auto
    assert not (PerformancePriority.Precision < PerformancePriority.Speed)
    assert not (PerformancePriority.Precision > PerformancePriority.Speed)
    assert DevicePreference.CPU != 0 and not (DevicePreference.CPU == "CPU")
    with pytest.raises(TypeError):
        DevicePreference.CPU < 1


def test_classes_refuse_construction_subclassing_and_hashing():
    with pytest.raises(TypeError, match=r"^cannot create 'tarvelo.enums.TimeSystem' instances$"):
        TimeSystem()
    with pytest.raises(TypeError):
        type("Sub", (TimeSystem,), {})
    for member in (TimeSystem.UTC, DataRefreshMode.Blocking, PerformancePriority.Balanced):
        with pytest.raises(TypeError):
            hash(member)
        with pytest.raises(TypeError):
            {member}
    with pytest.raises(AttributeError):
        TimeSystem.UTC.extra = 1
