#include "engine/mvc/Notification.h"

#include "engine/mvc/TypeName.h"

namespace Engine::Mvc {
namespace {

// Text bodies are shown in quotes; any other body by its type name, since std::any cannot print it.
std::string DescribeBody(const std::any& body) {
    if (!body.has_value()) return "null";
    if (auto* text = std::any_cast<std::string>(&body)) return "\"" + *text + "\"";
    if (auto* text = std::any_cast<const char*>(&body))
        return *text ? "\"" + std::string(*text) + "\"" : "null";
    return "<" + TypeName(body.type()) + ">";
}

}  // namespace

Notification::Notification(std::string name, std::any body, std::string type)
    : mName(std::move(name)), mBody(std::move(body)), mType(std::move(type)) {}

std::string Notification::ToString() const {
    return "Notification Name: " + mName + "\nBody: " + DescribeBody(mBody) +
           "\nType: " + (mType.empty() ? std::string("null") : mType);
}

}  // namespace Engine::Mvc
