// The table of effects, in the order the show preloads them.
#include "synth_effects.h"

std::vector<Effect> make_all_effects() {
    std::vector<Effect> all;
    all.push_back(make_point());
    all.push_back(make_souffle());
    all.push_back(make_corde());
    all.push_back(make_peau());
    all.push_back(make_bulles());
    all.push_back(make_drone());
    all.push_back(make_coeur());
    all.push_back(make_cri());
    all.push_back(make_claque());
    all.push_back(make_infra());
    return all;
}
