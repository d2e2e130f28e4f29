// Objects, components and events in the component library's style.
#pragma once

#include <functional>
#include <vector>

#include "compat/rtl/sysutils.h"

// Raised for an index outside a list: "List index out of bounds (<index>)".
class EListError : public Exception {
public:
    using Exception::Exception;
};

class TObject {
public:
    virtual ~TObject() = default;
};

// An event handler: code bound to an object, empty while unassigned.  Events
// fire only when assigned, with the firing component as Sender.
template <typename... Args>
using TEvent = std::function<void(Args...)>;
using TNotifyEvent = TEvent<TObject *>;

// Binds a method of an object as an event handler: Bind(this, &TForm1::Button1Click).
template <typename Obj, typename... Args>
TEvent<Args...> Bind(Obj *object, void (Obj::*method)(Args...))
{
    return [object, method](Args... args) { (object->*method)(std::forward<Args>(args)...); };
}

enum TComponentStateFlag { csDesigning = 1 };

// A component owns the components created with it as owner and destroys them,
// last created first, when it is destroyed.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent *owner) : owner_(owner)
    {
        if (owner_)
            owner_->owned_.push_back(this);
    }
    ~TComponent() override
    {
        while (!owned_.empty()) {
            TComponent *last = owned_.back();
            owned_.pop_back();
            last->owner_ = nullptr;
            delete last;
        }
        if (owner_) {
            auto &siblings = owner_->owned_;
            for (auto it = siblings.begin(); it != siblings.end(); ++it)
                if (*it == this) {
                    siblings.erase(it);
                    break;
                }
        }
    }
    TComponent(const TComponent &) = delete;
    TComponent &operator=(const TComponent &) = delete;

    TComponent *Owner() const { return owner_; }
    unsigned ComponentState() const { return state_; }
    int Tag() const { return tag_; }
    void SetTag(int tag) { tag_ = tag; }

protected:
    unsigned state_ = 0;

private:
    TComponent *owner_;
    std::vector<TComponent *> owned_;
    int tag_ = 0;
};
