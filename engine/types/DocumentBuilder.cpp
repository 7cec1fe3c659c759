/*
 * Turns a parsed JSON tree into game objects in two passes. BuildRoot creates the objects depth
 * first, attaches components and sets plain fields, while fields holding a reference are queued;
 * ResolveReferences sets those once all roots are built, so a reference may point forward or to
 * another root. Activate then wakes the roots, or DestroyAll takes everything down after an error.
 * The path map and the queue are shared by all roots of one builder, and the JSON must stay alive
 * and unchanged until the queue is resolved.
 */
#include "engine/types/DocumentBuilder.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <sstream>

#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"
#include "engine/types/TypeRegistry.h"

namespace Engine {

namespace {

std::string Quoted(std::string_view s) {
    return "'" + std::string(s) + "'";
}

// Refuses keys a document object may not have, so a misspelt "chidren" is an error, not silence.
void CheckKeys(const nlohmann::ordered_json& j, std::initializer_list<std::string_view> allowed,
               const std::function<void(const std::string&)>& fail) {
    for (auto it = j.begin(); it != j.end(); ++it) {
        bool ok = false;
        for (auto a : allowed) ok = ok || it.key() == a;
        if (!ok) fail("unknown key " + Quoted(it.key()));
    }
}

// The JSON library calls both 3 and 3.5 a "number"; naming integers apart keeps a message about
// the wrong kind of number clear.
std::string JsonKind(const nlohmann::ordered_json& j) {
    if (j.is_number_integer()) return "integer";
    return j.type_name();
}

[[noreturn]] void Expected(const std::string& what, const nlohmann::ordered_json& got) {
    throw Error(what + " expected, got " + JsonKind(got));
}

}  // namespace

// A registry passed in the options is held by reference, so it must outlive the builder.
DocumentBuilder::DocumentBuilder(const TemplateOptions& options, std::string source)
    : mRegistry(options.registry ? *options.registry : TypeRegistry::Global()),
      mAssets(options.assets ? options.assets : GetAssetResolver()),
      mSource(std::move(source)) {}

// Empty parts are left out, so one Place serves errors at each depth, for example: object
// 'Menu/Title', component 'RectTransform', field 'pivot'.
std::string DocumentBuilder::Place::Describe() const {
    std::string s;
    auto add = [&s](const char* what, const std::string& v) {
        if (v.empty()) return;
        if (!s.empty()) s += ", ";
        s += std::string(what) + " " + Quoted(v);
    };
    add("object", object);
    add("component", component);
    add("field", field);
    return s;
}

void DocumentBuilder::Fail(const std::string& where, const std::string& message) const {
    throw Error(mSource + ": " + (where.empty() ? "" : where + ": ") + message);
}

DocumentBuilder::Json DocumentBuilder::ParseText(std::string_view text, const std::string& source) {
    try {
        // The last two arguments make the parser throw on bad input and skip comments.
        return Json::parse(text.begin(), text.end(), nullptr, true, true);
    } catch (const nlohmann::json::parse_error& e) {
        // Drop the library's "[json.exception.parse_error.101] " tag; keep line and column.
        std::string what = e.what();
        if (auto close = what.find("] "); what.starts_with("[json.exception") && close != std::string::npos)
            what = what.substr(close + 2);
        throw Error(source + ": bad JSON: " + what);
    }
}

std::string DocumentBuilder::ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error(path.string() + ": cannot be read");
    std::ostringstream s;
    // Binary mode keeps the bytes as they are. An empty file sets only the fail state of the
    // output stream, not bad on the input, so it returns an empty string and the error comes from
    // the parser.
    s << in.rdbuf();
    if (in.bad()) throw Error(path.string() + ": read failed");
    return std::move(s).str();
}

// --- building ---

std::shared_ptr<GameObject> DocumentBuilder::BuildRoot(const Json& object, const std::string& defaultName,
                                                       bool wakeLater) {
    if (!object.is_object()) Fail("", "an object expected, got " + JsonKind(object));
    mWakeLater = wakeLater;
    // Makes the slot that BuildObject fills through back() once the flag is read, keeping this
    // list in step with mRoots. If the build fails before the object exists, one flag is left over
    // until DestroyAll clears both lists.
    mRootActive.push_back(true);
    return BuildObject(object, "", defaultName, nullptr);
}

std::shared_ptr<GameObject> DocumentBuilder::BuildObject(const Json& object, const std::string& parentPath,
                                                         const std::string& defaultName, GameObject* parent) {
    // Until the object's own name has been read, errors can only point at its parent.
    std::string where = parentPath.empty() ? "" : "object " + Quoted(parentPath);
    if (!object.is_object()) Fail(where, "a child object expected, got " + JsonKind(object));
    std::string name = defaultName;
    if (auto it = object.find("name"); it != object.end()) {
        if (!it->is_string()) Fail(where, "the object name: string expected, got " + JsonKind(*it));
        name = it->get<std::string>();
    }
    // Paths join the names from the root down, such as "Menu/Title"; references use this same
    // form, root name included.
    std::string path = parentPath.empty() ? name : parentPath + "/" + name;
    where = "object " + Quoted(path);
    auto fail = [&](const std::string& m) { Fail(where, m); };
    CheckKeys(object, {"name", "active", "rect", "components", "children"}, fail);

    auto flag = [&](const char* key, bool fallback) {
        auto it = object.find(key);
        if (it == object.end()) return fallback;
        if (!it->is_boolean()) fail(std::string("'") + key + "': boolean expected, got " + JsonKind(*it));
        return it->get<bool>();
    };
    bool active = flag("active", true);
    bool rect = flag("rect", false);

    const Json* components = nullptr;
    if (auto it = object.find("components"); it != object.end()) {
        if (!it->is_array()) fail("'components': array expected, got " + JsonKind(*it));
        components = &*it;
        // The constructor below takes the choice between a plain and a UI transform, so the
        // component list is searched for a RectTransform entry before the object is made.
        // Malformed entries are passed over here and reported by ApplyComponent.
        for (auto& c : *it)
            if (c.is_object() && c.contains("type") && c["type"] == "RectTransform") rect = true;
    }
    const Json* children = nullptr;
    if (auto it = object.find("children"); it != object.end()) {
        if (!it->is_array()) fail("'children': array expected, got " + JsonKind(*it));
        children = &*it;
    }

    auto go = std::make_shared<GameObject>(name, rect);
    if (!parent) {
        // Held before anything else can fail, so a later error destroys it.
        mRoots.push_back(go);
        mRootActive.back() = active;
        // Inactive while building so nothing wakes half-wired; under a deferred scene load the runtime
        // holds the wake-up back for us and the flag can be final now.
        go->SetActive(mWakeLater && active);
    } else {
        // Attached before its flag is set, so an active child under a root that is still inactive
        // stays asleep until the root is turned on.
        go->transform()->SetParent(parent->transform(), false);
        go->SetActive(active);
    }
    // emplace keeps the first entry: when two siblings are both called "Item", references to that
    // path find the one built first.
    mByPath.emplace(path, go);

    if (components)
        for (auto& entry : *components) ApplyComponent(*go, entry, path);
    // Children come after the parent's components and follow document order. A child without a
    // name is called "GameObject", and its path uses that name.
    if (children)
        for (auto& child : *children) BuildObject(child, path, "GameObject", go.get());
    return go;
}

void DocumentBuilder::ApplyComponent(GameObject& go, const Json& entry, const std::string& path) {
    Place place{path, "", ""};
    if (!entry.is_object()) Fail(place.Describe(), "a component expected, got " + JsonKind(entry));
    auto typeIt = entry.find("type");
    if (typeIt == entry.end() || !typeIt->is_string()) Fail(place.Describe(), "a component needs a \"type\"");
    std::string type = typeIt->get<std::string>();
    place.component = type;
    CheckKeys(entry, {"type", "fields"}, [&](const std::string& m) { Fail(place.Describe(), m); });

    const TypeInfo* info = mRegistry.Find(type);
    if (!info) Fail(place.Describe(), "unknown component type " + Quoted(type));
    if (!info->isComponent()) Fail(place.Describe(), Quoted(type) + " is not a component type");

    std::shared_ptr<Object> target;
    // An entry for a transform type configures the transform the object already has instead of
    // attaching a second one.
    if (const TypeInfo* transformType = mRegistry.Find("Transform");
        transformType && info->IsA(*transformType)) {
        // The object's own transform; a RectTransform entry already made the object a UI object.
        target = go.transform().Shared();
    } else {
        // Creation and attachment may throw errors that know nothing of the document; Fail adds
        // the source and the place to them.
        try {
            auto c = mRegistry.CreateComponent(type);
            go.AttachComponent(c);
            target = c;
        } catch (const std::exception& e) {
            Fail(place.Describe(), e.what());
        }
    }

    auto fieldsIt = entry.find("fields");
    if (fieldsIt == entry.end()) return;
    if (!fieldsIt->is_object())
        Fail(place.Describe(), "'fields': object expected, got " + JsonKind(*fieldsIt));
    // Fields are looked up on the type the target really has. A "Transform" entry on a UI object
    // thus also accepts RectTransform fields such as pivot; the type named in the entry is used
    // only when the registry knows no type for the target.
    const TypeInfo* own = mRegistry.TypeOf(*target);
    const TypeInfo& memberType = own ? *own : *info;
    for (auto it = fieldsIt->begin(); it != fieldsIt->end(); ++it) {
        Place fieldPlace = place;
        fieldPlace.field = it.key();
        ApplyField(*target, memberType.name, it.key(), it.value(), fieldPlace);
    }
}

void DocumentBuilder::ApplyField(Object& target, const std::string& typeName, const std::string& field,
                                 const Json& value, Place place) {
    const MemberInfo* m = mRegistry.FindMember(typeName, field);
    if (!m) Fail(place.Describe(), Quoted(typeName) + " has no such field");
    if (m->readOnly()) Fail(place.Describe(), "read-only");
    // Queued fields are set after all plain fields of the document, so setters with side effects
    // do not run strictly in the order written.
    if (HasReference(value)) {
        // The queue keeps a pointer into the JSON and only a weak hold on the target, so it does
        // not keep a destroyed object alive. The place can be moved because the function returns
        // right after.
        mDeferred.push_back({std::move(place), target.weak_from_this(), m, &value});
        return;
    }
    try {
        m->set(target, Convert(value, m->kind, m->elementKind, m->objectType, false));
    } catch (const std::exception& e) {
        Fail(place.Describe(), e.what());
    }
}

void DocumentBuilder::ResolveReferences() {
    for (auto& d : mDeferred) {
        auto target = d.target.lock();
        // Both checks are needed: an object can be destroyed while some shared pointer still keeps
        // its memory, and a setter that ran earlier may have destroyed it.
        if (!target || target->IsDestroyed())
            Fail(d.place.Describe(), "the object was destroyed while building");
        try {
            d.member->set(*target, Convert(*d.value, d.member->kind, d.member->elementKind,
                                           d.member->objectType, true));
        } catch (const std::exception& e) {
            Fail(d.place.Describe(), e.what());
        }
    }
    mDeferred.clear();
}

// The two lists are matched by index. Destruction is checked just before each root is turned on,
// since waking an earlier root may run code that destroys a later one.
void DocumentBuilder::Activate() {
    for (size_t i = 0; i < mRoots.size(); ++i)
        if (mRootActive[i] && !mRoots[i]->IsDestroyed()) mRoots[i]->SetActive(true);
}

// The queue goes first because it points into the document, and the path map because it also owns
// the objects. Roots already destroyed by their own code are skipped; children go down with their
// root.
void DocumentBuilder::DestroyAll() {
    mDeferred.clear();
    mByPath.clear();
    for (auto& r : mRoots)
        if (!r->IsDestroyed()) Object::DestroyImmediate(r);
    mRoots.clear();
    mRootActive.clear();
}

// --- values ---

bool DocumentBuilder::HasReference(const Json& j) {
    // An object counts only when it has a "ref" key; {"asset": name} does not depend on the scene
    // and is converted at once. Arrays are searched at any depth, so a single reference in a list
    // defers the whole list.
    if (j.is_object()) return j.contains("ref");
    if (j.is_array())
        for (auto& e : j)
            if (HasReference(e)) return true;
    return false;
}

namespace {
std::vector<float> Floats(const nlohmann::ordered_json& j, const char* what,
                          std::initializer_list<size_t> sizes) {
    // Built up front since three errors share it; for sizes {3, 4} it reads: Color (an array of 3
    // or 4 numbers).
    std::string expected = std::string(what) + " (an array of ";
    for (size_t i = 0; i < sizes.size(); ++i)
        expected += (i ? " or " : "") + std::to_string(sizes.begin()[i]);
    expected += " numbers)";
    bool sizeOk = false;
    if (j.is_array())
        for (size_t n : sizes) sizeOk = sizeOk || j.size() == n;
    if (!sizeOk) {
        if (j.is_array()) throw Error(expected + " expected, got an array of " + std::to_string(j.size()));
        Expected(expected, j);
    }
    std::vector<float> out;
    for (auto& e : j) {
        if (!e.is_number()) throw Error(expected + " expected, got an array holding " + JsonKind(e));
        out.push_back(e.get<float>());
    }
    return out;
}
}  // namespace

Value DocumentBuilder::Convert(const Json& j, ValueKind kind, ValueKind elementKind,
                               const std::string& objectType, bool refsAllowed) const {
    switch (kind) {
        case ValueKind::Nil:
            // A member without a fixed kind takes whatever the JSON holds.
            return ConvertAny(j, refsAllowed);
        case ValueKind::Bool:
            if (!j.is_boolean()) Expected("boolean", j);
            return j.get<bool>();
        case ValueKind::Integer:
            // The library stores non-negative integers as unsigned, so values above INT64_MAX are
            // refused here, before a conversion could wrap them to negative numbers.
            if (j.is_number_unsigned() && j.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
                throw Error("integer " + j.dump() + " out of range");
            if (j.is_number_integer()) return j.get<int64_t>();
            if (j.is_number_float()) {
                double d = j.get<double>();
                // Whole floats count as integers: 3.0 gives 3, while 3.5 is refused. The bound
                // lies just under 2^63, about 9.223e18, so the cast cannot overflow.
                if (std::floor(d) == d && std::fabs(d) < 9.2e18) return static_cast<int64_t>(d);
                throw Error("integer expected, got " + j.dump());
            }
            // Expected never returns, so control does not run on into the next case.
            Expected("integer", j);
        case ValueKind::Number:
            if (!j.is_number()) Expected("number", j);
            return j.get<double>();
        case ValueKind::String:
            if (!j.is_string()) Expected("string", j);
            return j.get<std::string>();
        case ValueKind::Vector2: {
            auto f = Floats(j, "Vector2", {2});
            return Vector2(f[0], f[1]);
        }
        case ValueKind::Vector3: {
            auto f = Floats(j, "Vector3", {3});
            return Vector3(f[0], f[1], f[2]);
        }
        case ValueKind::Vector4: {
            auto f = Floats(j, "Vector4", {4});
            return Vector4(f[0], f[1], f[2], f[3]);
        }
        case ValueKind::Quaternion: {
            auto f = Floats(j, "Quaternion", {4});
            return Quaternion(f[0], f[1], f[2], f[3]);
        }
        case ValueKind::Color: {
            auto f = Floats(j, "Color", {3, 4});
            // Three numbers give an opaque colour: alpha is then 1.
            return Color(f[0], f[1], f[2], f.size() == 4 ? f[3] : 1.0f);
        }
        case ValueKind::Rect: {
            auto f = Floats(j, "Rect", {4});
            return Rect(f[0], f[1], f[2], f[3]);
        }
        case ValueKind::Object:
            return ConvertObject(j, objectType, refsAllowed);
        case ValueKind::List: {
            if (!j.is_array()) Expected("array", j);
            ValueList out;
            for (size_t i = 0; i < j.size(); ++i) {
                try {
                    // Only one level of element kind is known. Elements that are lists themselves
                    // are converted with Nil, so their contents are taken as they come.
                    out.push_back(Convert(j[i], elementKind, ValueKind::Nil, objectType, refsAllowed));
                } catch (const Error& e) {
                    // The index is put in front at each level, so an error in a nested list of
                    // lists reads like "element 2: element 0: ...".
                    throw Error("element " + std::to_string(i) + ": " + e.what());
                }
            }
            return out;
        }
    }
    throw Error("unsupported field kind");
}

Value DocumentBuilder::ConvertObject(const Json& j, const std::string& objectType, bool refsAllowed) const {
    // null clears the reference; it is valid for a field of any object type.
    if (j.is_null()) return Value(Ref<Object>());
    const std::string wanted = objectType.empty() ? "Object" : objectType;
    if (!j.is_object() || (!j.contains("ref") && !j.contains("asset")))
        throw Error(wanted + " reference ({\"ref\": path} or {\"asset\": name}) expected, got " +
                    JsonKind(j));
    auto bad = [](const std::string& m) { throw Error(m); };

    // Handled before "ref", and with "asset" as the only key allowed, so an object holding both is
    // an error rather than a silent choice.
    if (j.contains("asset")) {
        CheckKeys(j, {"asset"}, bad);
        const Json& name = j["asset"];
        if (!name.is_string()) throw Error("asset name: string expected, got " + JsonKind(name));
        if (!mAssets) throw Error("no asset resolver for asset " + Quoted(name.get<std::string>()));
        Ref<Object> asset = mAssets(wanted, name.get<std::string>());
        if (!asset) throw Error("asset " + Quoted(name.get<std::string>()) + " (" + wanted + ") not found");
        return Value(asset);
    }

    CheckKeys(j, {"ref", "component"}, bad);
    // While objects are still being built the path map is incomplete, and a lookup would miss
    // objects that come later in the document.
    if (!refsAllowed) throw Error("a reference cannot be resolved here");
    const Json& pathJson = j["ref"];
    if (!pathJson.is_string()) throw Error("reference path: string expected, got " + JsonKind(pathJson));
    std::string path = pathJson.get<std::string>();
    auto it = mByPath.find(path);
    if (it == mByPath.end()) throw Error("reference " + Quoted(path) + ": no such object in this document");
    const std::shared_ptr<GameObject>& go = it->second;

    std::string component;
    if (auto c = j.find("component"); c != j.end()) {
        if (!c->is_string()) throw Error("reference component: string expected, got " + JsonKind(*c));
        component = c->get<std::string>();
    } else if (wanted != "GameObject" && wanted != "Object") {
        // Without an explicit "component" the field's type decides: {"ref": "Menu"} in a Transform
        // field yields the Transform of Menu, while a GameObject or untyped field gets the object
        // itself.
        component = wanted;
    }
    if (component.empty()) return Value(Ref<Object>(go));
    const TypeInfo* t = mRegistry.Find(component);
    // Catches a field that wants something other than a component, such as an asset type, but was
    // given a scene path.
    if (!t || !t->isComponent())
        throw Error("reference " + Quoted(path) + " is a scene object, the field wants a " + component);
    Ref<Component> c = mRegistry.GetComponent(*go, component);
    if (!c) throw Error("reference " + Quoted(path) + " has no " + component + " component");
    return Value(Ref<Object>(c));
}

Value DocumentBuilder::ConvertAny(const Json& j, bool refsAllowed) const {
    switch (j.type()) {
        case Json::value_t::null:
            return Value();
        case Json::value_t::boolean:
            return j.get<bool>();
        case Json::value_t::number_integer:
            return j.get<int64_t>();
        case Json::value_t::number_unsigned: {
            auto u = j.get<uint64_t>();
            // Same limit as for a declared integer, so an untyped field does not wrap a large
            // value either.
            if (u > static_cast<uint64_t>(INT64_MAX)) throw Error("integer " + j.dump() + " out of range");
            return static_cast<int64_t>(u);
        }
        case Json::value_t::number_float:
            return j.get<double>();
        case Json::value_t::string:
            return j.get<std::string>();
        case Json::value_t::array: {
            ValueList out;
            // Elements may differ in kind, and nested arrays become nested lists.
            for (auto& e : j) out.push_back(ConvertAny(e, refsAllowed));
            return out;
        }
        case Json::value_t::object:
            // Free-form maps have no meaning here: an object must be a reference or an asset, and
            // with no declared type it is asked for as "Object".
            return ConvertObject(j, "", refsAllowed);
        default:
            throw Error("unsupported value " + JsonKind(j));
    }
}

}  // namespace Engine
