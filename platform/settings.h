#pragma once
// The program's settings store (organisation "Holvane", application "Strandel").
// The file is read once and shared; a write reaches the file at once, unless a batch is open.
#include <QString>

#include <functional>

namespace strandel {

// Readers never create the store. An integer read that finds the store but not the value,
// or a value that is no integer, writes the default back. Writers create the store; an error
// reaches no caller: it is logged, the values written stay in memory for the session (and are
// written with the next change), and the operator is told through the notice sink.
int RegReadInt(const QString &name, int defaultValue);
void RegWriteInt(const QString &name, int value);
// What a string setting can mean bounds it: a value longer than maxLength characters (a damaged
// or hostile file) is said in the debug log and the default is taken.
constexpr int kMaxNameLength = 255; // a host or font name
constexpr int kMaxPathLength = 4096;
QString RegReadString(const QString &name, const QString &defaultValue, int maxLength = kMaxPathLength);
void RegWriteString(const QString &name, const QString &value);

// Writes made while a batch is alive (a default written by a read too) reach the file together
// when the last batch ends: a window that reads or writes its set of values writes the file once,
// not once a value. Batches nest.
class SettingsBatch {
public:
    SettingsBatch();
    ~SettingsBatch();
    SettingsBatch(const SettingsBatch &) = delete;
    SettingsBatch &operator=(const SettingsBatch &) = delete;
};

// Hears what the operator is to be told when the settings cannot be saved: the file and the
// reason, once until a write succeeds again (a file made read-only is never written). Called on
// the writing thread, never while the store is locked. An empty function removes the sink.
using SettingsNoticeSink = std::function<void(const QString &text)>;
void SetSettingsNoticeSink(SettingsNoticeSink sink);

// The INI file behind the store. Tests point it at a file of their own.
QString SettingsFilePath();
void SetSettingsFilePath(const QString &path);

} // namespace strandel
