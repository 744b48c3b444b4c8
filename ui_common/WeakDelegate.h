#pragma once

// A delegate held weakly: the adopter is a QObject implementing the interface
// `Interface`; once it is destroyed, get() answers null and nobody is told.

#include <QObject>
#include <QPointer>

namespace vardun {

template <class Interface>
class WeakDelegate {
public:
    // Null, or an object that does not implement `Interface`, clears it.
    void set(QObject* object)
    {
        interface_ = dynamic_cast<Interface*>(object);
        object_ = interface_ ? object : nullptr;
    }
    Interface* get() const { return object_ ? interface_ : nullptr; }
    QObject* object() const { return object_.data(); }

private:
    QPointer<QObject> object_;
    Interface* interface_ = nullptr; // Valid while object_ is.
};

} // namespace vardun
