#pragma once
// How the serial link and the readers above it tell the operator of a
// failure. The console shows each message in its error-message slot and
// holds it there for the message pause; tests record them.
namespace dorvan {

class link_messages {
public:
    virtual ~link_messages() = default;
    // Shows msg literally and returns after the message pause.
    virtual void display_err_msg(const char* msg) = 0;
    // A note of our own rather than a failure of the link (a value that
    // left or came back within its limits): shown without holding the
    // polling where the sink can; by default as a message.
    virtual void show_note(const char* msg) { display_err_msg(msg); }
};

}  // namespace dorvan
