#include "bodies/atmosphere/atmosphere_model.hpp"

#include "bodies/atmosphere/exponential.hpp"
#include "bodies/atmosphere/harris_priester.hpp"
#include "bodies/atmosphere/jacchia_roberts.hpp"
#include "bodies/atmosphere/jb2008.hpp"
#include "bodies/atmosphere/nrlmsise00.hpp"

namespace tarvelo::bodies {
namespace {

double harris_priester_entry(const DensityInputs& inputs) { return harris_priester_density(inputs); }

}  // namespace

const AtmosphereModel& AtmosphereModel::exponential() {
    static const AtmosphereModel model{"Exponential", &exponential_density};
    return model;
}

const AtmosphereModel& AtmosphereModel::harris_priester() {
    static const AtmosphereModel model{"HarrisPriester", &harris_priester_entry};
    return model;
}

const AtmosphereModel& AtmosphereModel::nrlmsise00() {
    static const AtmosphereModel model{"NRLMSISE00", &nrlmsise00_density};
    return model;
}

const AtmosphereModel& AtmosphereModel::jacchia_roberts_71() {
    static const AtmosphereModel model{"JacchiaRoberts71", &jacchia_roberts_density};
    return model;
}

const AtmosphereModel& AtmosphereModel::jacchia_bowman_2008() {
    static const AtmosphereModel model{"JacchiaBowman2008", &jacchia_bowman_2008_density};
    return model;
}

const AtmosphereModel* AtmosphereModel::for_drag_model(DragModel model) {
    switch (model) {
        case DragModel::Exponential: return &exponential();
        case DragModel::HarrisPriester: return &harris_priester();
        case DragModel::NRLMSISE00: return &nrlmsise00();
        case DragModel::JacchiaRoberts71: return &jacchia_roberts_71();
        case DragModel::JacchiaBowman2008: return &jacchia_bowman_2008();
        case DragModel::Ballistic: break;
    }
    return nullptr;
}

}  // namespace tarvelo::bodies
