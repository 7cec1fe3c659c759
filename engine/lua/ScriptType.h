#pragma once
// A registered type as a script sees it: what LuaHelper.GetType and reflection.findtype hand out, and what
// AddComponent and GetComponent accept. One object per type, so the same type is the same Lua value.
#include <string_view>

#include "engine/core/Object.h"
#include "engine/types/TypeRegistry.h"

namespace Engine {

class ScriptType : public Object {
public:
    QZ_TYPE_NAME("Type")
    explicit ScriptType(const TypeInfo& info);

    // The type with this full name ("QZ_Game.QZText"), or null when the registry has none.
    static Ref<ScriptType> Find(std::string_view fullName);
    static Ref<ScriptType> Of(const TypeInfo& info);

    const TypeInfo& info() const { return *mInfo; }
    const std::string& FullName() const { return mInfo->name; }
    // The name without its namespace.
    std::string Name() const;
    Ref<ScriptType> BaseType() const;
    bool IsComponent() const { return mInfo->isComponent(); }
    bool IsSubclassOf(const Ref<ScriptType>& other) const;

private:
    const TypeInfo* mInfo;
};

}  // namespace Engine
