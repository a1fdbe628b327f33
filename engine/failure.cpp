/*
 * Holds the engine's global state: the installed host, the message prefix, a registry of open
 * streams each tagged with the operation that was innermost when it opened, and the stack of live
 * operations. A StreamOwner pushes a fresh id when it is built; when it is destroyed, it closes
 * its streams and removes its id. report_failure closes only the current operation's streams, then
 * reports and raises. open_checked and register_stream add to the registry, and close_stream
 * removes from it. Messages go through the installed host, or else a default that shows nothing
 * and answers No to yes/no boxes.
 */
#include "engine/failure.h"

#include "engine/host.h"

#include <algorithm>
#include <filesystem>

namespace trimora {

namespace {

// Indexed by ErrorKind, so the order must match the enum's values 0 to 11.
const char* const kErrorTexts[] = {
    "Terminated without errors",
    "Terminated due to previous errors",
    "Invalid time specification",
    "Invalid frequency specification",
    "Invalid parameter",
    "Invalid Wave-File",
    "Unsupported Wave-File-Format",
    "Read Error",
    "Write Error",
    "Out of Memory",
    "Invalid syntax",
    "Too many arguments",
};
constexpr int kKindCount = static_cast<int>(std::size(kErrorTexts));

const char* g_program_name = "";
// Every open stream and, at the same index, the operation that owns it (0: none).
std::vector<std::FILE*> g_open_streams;
// Parallel to g_open_streams: every addition and removal changes both at the same index.
std::vector<int> g_stream_owners;
// The operations alive, innermost last.
std::vector<int> g_operations;
// Ids only grow, so a finished operation's id is never handed out again; 0 is kept for "no
// operation".
int g_last_operation = 0;

// With no StreamOwner alive, this gives 0, and streams opened then belong to no operation.
int current_operation() {
    return g_operations.empty() ? 0 : g_operations.back();
}

void add_stream(std::FILE* stream) {
    g_open_streams.push_back(stream);
    g_stream_owners.push_back(current_operation());
}

// Takes the streams of one operation off the list, in opening order.
std::vector<std::FILE*> take_streams_of(int operation) {
    // Compacts both lists in place, keeping order. For example, with A owned by 1, B by 2 and C by
    // 1, taking 1 returns A then C and leaves B alone.
    std::vector<std::FILE*> taken;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < g_open_streams.size(); ++i) {
        if (g_stream_owners[i] == operation) {
            taken.push_back(g_open_streams[i]);
        } else {
            g_open_streams[kept] = g_open_streams[i];
            g_stream_owners[kept] = g_stream_owners[i];
            ++kept;
        }
    }
    g_open_streams.resize(kept);
    g_stream_owners.resize(kept);
    return taken;
}

class DefaultHost final : public EngineHost {
  public:
    void show_status(const std::string&) override {}
    MessageAnswer message_box(const std::string&, const std::string&,
                              MessageButtons buttons) override {
        // Nobody to ask: never replace a file on our own.
        return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
    }
};

DefaultHost g_default_host;
// Never null: set_engine_host puts the default back for nullptr.
EngineHost* g_host = &g_default_host;

} // namespace

void EngineHost::error_output(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

bool EngineHost::file_exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(path), ec);
}

EngineHost* set_engine_host(EngineHost* host) {
    // Returns nullptr while the default is installed, so passing the result back to
    // set_engine_host restores the earlier state.
    EngineHost* previous = g_host == &g_default_host ? nullptr : g_host;
    g_host = host ? host : &g_default_host;
    return previous;
}

EngineHost& engine_host() {
    return *g_host;
}

const char* error_text(int kind) {
    return kind >= 0 && kind < kKindCount ? kErrorTexts[kind] : "Unknown error";
}

void set_program_name(const char* name) {
    g_program_name = name ? name : "";
}
const char* program_name() {
    return g_program_name;
}

std::string failure_message(int kind) {
    return std::string(g_program_name) + ": " + error_text(kind) + ".\n";
}

const std::vector<std::FILE*>& open_streams() {
    return g_open_streams;
}

std::FILE* open_checked(const std::string& path, const char* mode,
                        const char* alternative_extension) {
    std::FILE* stream = std::fopen(path.c_str(), mode);
    if (!stream) {
        if (alternative_extension) {
            const std::string alternative = path + alternative_extension;
            stream = std::fopen(alternative.c_str(), mode);
            if (!stream) {
                engine_host().error_output(std::string(g_program_name) +
                                           ": Can neither open file " + path + " nor " +
                                           alternative + "\n");
            }
        } else {
            engine_host().error_output(std::string(g_program_name) + ": Cannot open file " + path +
                                       "\n");
        }
        // Raises, so a stream that failed to open is never registered.
        if (!stream) fail(kTerminatedDueToErrors);
    }
    add_stream(stream);
    return stream;
}

void register_stream(std::FILE* stream) {
    add_stream(stream);
}

bool close_stream(std::FILE* stream) {
    const auto it = std::find(g_open_streams.begin(), g_open_streams.end(), stream);
    // A stream that a failure already closed counts as closed well.
    if (it == g_open_streams.end()) return true;
    g_stream_owners.erase(g_stream_owners.begin() + (it - g_open_streams.begin()));
    g_open_streams.erase(it);
    return std::fclose(stream) == 0;
}

StreamOwner::StreamOwner() : id_(++g_last_operation) {
    g_operations.push_back(id_);
}

StreamOwner::~StreamOwner() {
    for (std::FILE* stream : take_streams_of(id_))
        std::fclose(stream);
    // Removed by value rather than from the back, so an owner destroyed out of order still removes
    // only its own id.
    const auto it = std::find(g_operations.begin(), g_operations.end(), id_);
    if (it != g_operations.end()) g_operations.erase(it);
}

void report_failure(int kind) {
    // Take the streams off the list first: a nested failure while we close must not see
    // them again.
    for (std::FILE* stream : take_streams_of(current_operation()))
        std::fclose(stream);

    // Values between -99 and -1 go on to the message, which then reads "Unknown error".
    if (kind <= -100) return;
    const std::string message = failure_message(kind);
    // Kinds 0 and 1 skip standard error and the status line, but still show the box and raise.
    if (kind >= 2) {
        engine_host().error_output(message);
        status_message(message);
    }
    show_and_raise(message, "Error", kind);
}

void fail(int kind) {
    report_failure(kind);
    // report_failure raises for every real kind; this only guards a misuse.
    throw EngineError(failure_message(kind), kind);
}

void show_and_raise(const std::string& text, const std::string& caption, int kind) {
    engine_host().message_box(text, caption, MessageButtons::Ok);
    throw EngineError(text, kind);
}

void status_message(const std::string& text) {
    engine_host().show_status(text);
}

} // namespace trimora
