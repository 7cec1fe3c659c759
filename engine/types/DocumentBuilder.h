#pragma once
// Private to engine/types: turns the object trees of template and scene documents into scene objects.
// Templates and scene files share it, so both accept exactly the same objects and report errors alike.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/types/Template.h"
#include "engine/types/TypeRegistry.h"

namespace Engine {

class GameObject;
class Scene;
struct MemberInfo;

class DocumentBuilder {
public:
    using Json = nlohmann::ordered_json;

    DocumentBuilder(const TemplateOptions& options, std::string source);

    // Builds one root tree, detached. With wakeLater the tree keeps its active flags and nothing wakes
    // (the runtime is deferring activation); otherwise the root stays inactive until Activate.
    std::shared_ptr<GameObject> BuildRoot(const Json& object, const std::string& defaultName, bool wakeLater);
    // Sets the fields that hold references, now that every object of the document exists.
    void ResolveReferences();
    // Turns on the roots whose document says active (not needed when waking later).
    void Activate();
    // Destroys everything built so far; used before reporting bad input.
    void DestroyAll();

    const std::vector<std::shared_ptr<GameObject>>& roots() const { return mRoots; }
    // "<source>: <message>", the form every document error takes.
    [[noreturn]] void Fail(const std::string& where, const std::string& message) const;

    // Parses document text with comments allowed; throws Error("<source>: bad JSON ...").
    static Json ParseText(std::string_view text, const std::string& source);
    static std::string ReadFile(const std::filesystem::path& path);

private:
    struct Place {
        std::string object, component, field;
        std::string Describe() const;
    };
    struct Deferred {
        Place place;
        std::weak_ptr<Object> target;
        const MemberInfo* member;
        const Json* value;
    };

    std::shared_ptr<GameObject> BuildObject(const Json& object, const std::string& parentPath,
                                            const std::string& defaultName, GameObject* parent);
    void ApplyComponent(GameObject& go, const Json& entry, const std::string& path);
    void ApplyField(Object& target, const std::string& typeName, const std::string& field, const Json& value,
                    Place place);
    Value Convert(const Json& j, ValueKind kind, ValueKind elementKind, const std::string& objectType,
                  bool refsAllowed) const;
    Value ConvertObject(const Json& j, const std::string& objectType, bool refsAllowed) const;
    Value ConvertAny(const Json& j, bool refsAllowed) const;
    static bool HasReference(const Json& j);

    const TypeRegistry& mRegistry;
    AssetResolver mAssets;
    std::string mSource;
    std::vector<std::shared_ptr<GameObject>> mRoots;
    std::vector<bool> mRootActive;
    bool mWakeLater = false;
    std::unordered_map<std::string, std::shared_ptr<GameObject>> mByPath;
    std::vector<Deferred> mDeferred;
};

}  // namespace Engine
