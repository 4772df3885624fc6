/*
 * Bounds the AI panel's grant list by age and by count.
 */
#include "app/states.hpp"

namespace quelnor {

void record_grants(Grants& grants, const std::vector<std::string>& paths, MonoTime now) {
    // An entry exactly 600 seconds old already goes.
    std::erase_if(grants.entries, [&](const auto& e) { return now - e.second >= Grants::kLifetime; });
    for (const auto& p : paths) grants.entries.emplace_back(p, now);
    while (grants.entries.size() > Grants::kMaxEntries) grants.entries.pop_front();
}

}  // namespace quelnor
