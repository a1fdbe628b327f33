#pragma once
// The one boundary between Qt's event dispatch and our handlers. Qt's GUI libraries are
// built without exception support, so an exception that unwound through a signal
// emission or an event handler would skip Qt's own clean-up. Every handler therefore
// runs inside RunGuarded, which hands whatever it throws to the application's exception
// event, where the main window turns it into a status-line text.
#include <QObject>

#include <functional>

namespace trimora {

class TObject;

// Runs the handler; an exception it throws goes to Application->HandleException with
// the sender, and never further.
void RunGuarded(TObject* sender, const std::function<void()>& handler) noexcept;

// Connects a Qt signal to a handler through RunGuarded. The connected functor takes no
// arguments on purpose: Qt then binds it to signals with any arguments (clicked(bool),
// valueChanged(int)), which a variadic functor does not.
template <typename Source, typename Signal>
QMetaObject::Connection ConnectGuarded(Source* source, Signal signal, TObject* sender,
                                       std::function<void()> handler) {
    return QObject::connect(source, signal, source, [sender, handler = std::move(handler)]() {
        RunGuarded(sender, handler);
    });
}

} // namespace trimora
