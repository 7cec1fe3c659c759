/*
 * Reads, computes and writes the lists of bundles that each bundle needs. FromJson checks the
 * stored lists and takes them as they are, while FromDirect works out the complete lists by
 * walking the direct ones. Both fill the same map, sorted by name, which ToJson and the look-ups
 * read.
 */
#include "engine/bundle/AssetBundleManifest.h"

#include <functional>
#include <set>

#include <nlohmann/json.hpp>

namespace Engine {

namespace {

using Json = nlohmann::ordered_json;

std::vector<std::string> Names(const Json& j, const std::string& where) {
    if (!j.is_array()) throw Error(where + ": a list of bundle names expected");
    std::vector<std::string> out;
    for (auto& v : j) {
        if (!v.is_string() || v.get<std::string>().empty()) throw Error(where + ": bundle names expected");
        out.push_back(v.get<std::string>());
    }
    return out;
}

}  // namespace

std::shared_ptr<AssetBundleManifest> AssetBundleManifest::FromJson(std::string_view text,
                                                                   const std::string& source) {
    Json doc;
    try {
        doc = Json::parse(text);
    } catch (const Json::exception& e) {
        throw Error(source + ": bad JSON: " + e.what());
    }
    // contains comes before the [] access, which on a non-const object would add a missing key
    // with a null value.
    if (!doc.is_object() || !doc.contains("bundles") || !doc["bundles"].is_array())
        throw Error(source + ": a manifest is an object with a \"bundles\" list");
    auto m = std::make_shared<AssetBundleManifest>();
    for (auto& b : doc["bundles"]) {
        if (!b.is_object() || !b.contains("name") || !b["name"].is_string())
            throw Error(source + ": every bundle needs a \"name\"");
        const std::string name = b["name"].get<std::string>();
        const std::string where = source + ": bundle '" + name + "'";
        if (m->mBundles.count(name)) throw Error(where + " is listed twice");
        Entry e;
        // Both lists may be missing; they then stay empty.
        if (b.contains("dependencies")) e.all = Names(b["dependencies"], where);
        if (b.contains("direct")) e.direct = Names(b["direct"], where);
        m->mBundles.emplace(name, std::move(e));
    }
    // Waits until all bundles are read, because one may depend on another that is listed after it.
    for (auto& [name, e] : m->mBundles)
        for (auto* list : {&e.all, &e.direct})
            for (auto& d : *list)
                if (d == name)
                    throw Error(source + ": bundle '" + name + "' depends on itself");
                else if (!m->mBundles.count(d))
                    throw Error(source + ": bundle '" + name + "' depends on '" + d +
                                "', which is not listed");
    return m;
}

std::shared_ptr<AssetBundleManifest> AssetBundleManifest::FromDirect(
    const std::map<std::string, std::vector<std::string>>& direct) {
    auto m = std::make_shared<AssetBundleManifest>();
    std::map<std::string, std::set<std::string>> graph;
    for (auto& [name, deps] : direct) {
        auto& set = graph[name];
        for (auto& d : deps) {
            if (d != name) set.insert(d);
            // Gives a bundle that appears only as a dependency a node of its own, so every name in
            // a list is listed too. The reference in set stays valid, as a std::map does not move
            // its nodes.
            graph[d];
        }
    }
    for (auto& [name, deps] : graph) {
        Entry e;
        e.direct.assign(deps.begin(), deps.end());
        // Post-order walk: a dependency's own dependencies come before it. Cycles end at a visited node.
        std::set<std::string> seen{name};
        // If a needs b and c, and b needs c, the walk from a enters b first, adds c, then b, and
        // skips c the second time: the list is c, b. The start is already in seen, so a cycle
        // never lists a bundle as its own dependency.
        std::function<void(const std::string&)> visit = [&](const std::string& n) {
            for (auto& d : graph[n]) {
                if (!seen.insert(d).second) continue;
                visit(d);
                e.all.push_back(d);
            }
        };
        visit(name);
        m->mBundles.emplace(name, std::move(e));
    }
    return m;
}

std::string AssetBundleManifest::ToJson() const {
    Json bundles = Json::array();
    for (auto& [name, e] : mBundles)
        bundles.push_back({{"name", name}, {"dependencies", e.all}, {"direct", e.direct}});
    // Indents by one tab per level; ordered_json keeps the keys in the order given above.
    return Json{{"bundles", bundles}}.dump(1, '\t');
}

std::vector<std::string> AssetBundleManifest::GetAllAssetBundles() const {
    std::vector<std::string> out;
    for (auto& [name, e] : mBundles) out.push_back(name);
    return out;
}

const std::vector<std::string>& AssetBundleManifest::GetAllDependencies(std::string_view bundle) const {
    // One shared empty list, so that an unlisted name can also be answered with a reference that
    // stays valid.
    static const std::vector<std::string> none;
    auto it = mBundles.find(bundle);
    return it == mBundles.end() ? none : it->second.all;
}

const std::vector<std::string>& AssetBundleManifest::GetDirectDependencies(std::string_view bundle) const {
    static const std::vector<std::string> none;
    auto it = mBundles.find(bundle);
    return it == mBundles.end() ? none : it->second.direct;
}

}  // namespace Engine
