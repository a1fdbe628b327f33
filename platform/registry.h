#pragma once
// The settings store of the current user, reached like the registry of the original
// platform: open a key, read and write text values, close it. Underneath it is QSettings
// in its native format for the organisation "Veltrane" and the application "Trimora":
// HKEY_CURRENT_USER\Software\Veltrane\Trimora on Windows, ~/.config/Veltrane/Trimora.conf
// on Linux. Every value is text.
#include "platform/core/exception.h"

#include <memory>
#include <string>

class QSettings;

namespace trimora {

// A failed read or write of a value ("Invalid data type for '%s'", "Failed to set data
// for '%s'").
class ERegistryException : public Exception {
  public:
    using Exception::Exception;
};

class TRegistry {
  public:
    TRegistry();
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    // Opens a key under HKEY_CURRENT_USER, path parts separated by '\\' and compared
    // without regard to case like the registry does. Only our own key and keys below it
    // live in our store; any other key does not open. Nothing is created on disk until a
    // value is written.
    bool OpenKey(const std::string& key, bool can_create);
    void CloseKey();

    // A missing value reads as the empty text; a value that is not text raises
    // ERegistryException.
    std::string ReadString(const std::string& name);
    bool ValueExists(const std::string& name);
    // Writes and saves at once; raises ERegistryException when the store cannot be saved.
    void WriteString(const std::string& name, const std::string& value);

  private:
    std::unique_ptr<QSettings> settings_;
    bool open_ = false;
};

} // namespace trimora
