#pragma once
// A notification: a name that selects the receivers, an optional body and an optional type.
// The body is type-erased; receivers take it out with BodyAs<T>() and get null on a type mismatch.
#include <any>
#include <string>

namespace Engine::Mvc {

class INotification {
public:
    virtual ~INotification() = default;

    virtual const std::string& GetName() const = 0;
    virtual const std::any& GetBody() const = 0;
    virtual void SetBody(std::any body) = 0;
    virtual const std::string& GetType() const = 0;
    virtual void SetType(std::string type) = 0;
    // One line per field, for logs.
    virtual std::string ToString() const = 0;

    // The body as a T, or null when the body is empty or holds another type.
    template <class T>
    const T* BodyAs() const {
        return std::any_cast<T>(&GetBody());
    }
};

class Notification : public INotification {
public:
    explicit Notification(std::string name, std::any body = {}, std::string type = "");

    const std::string& GetName() const override { return mName; }
    const std::any& GetBody() const override { return mBody; }
    void SetBody(std::any body) override { mBody = std::move(body); }
    const std::string& GetType() const override { return mType; }
    void SetType(std::string type) override { mType = std::move(type); }
    std::string ToString() const override;

private:
    std::string mName;
    std::any mBody;
    std::string mType;
};

}  // namespace Engine::Mvc
