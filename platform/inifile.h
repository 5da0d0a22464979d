#pragma once
// The settings file's text, read and changed line by line in the INI layout that QSettings
// reads and writes (top-level keys under "[General]", its key and value escaping). A line that
// cannot be read costs only itself: every other value is still taken, and the line is written
// back as it was. Changing a value rewrites only that value's line.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace strandel {

class IniText {
public:
    // Replaces what is held by the given file text.
    void Parse(const QByteArray &text);
    QByteArray Text() const;

    // Every top-level key that a readable line holds.
    QStringList Keys() const;
    // The top-level value of the key, or nothing when no readable line holds it.
    std::optional<QString> Value(const QString &key) const;
    // False when the stored text already says so (nothing changed).
    bool SetValue(const QString &key, const QString &value);

    // Line numbers (from 1) of the lines that could not be read.
    const std::vector<int> &UnreadableLines() const { return unreadable_; }
    // The text of a line of the parsed file, without its line break (nor a byte-order mark).
    QByteArray LineText(int number) const;

    // How QSettings writes a key and a string value.
    static QByteArray EscapeKey(const QString &key);
    static QByteArray EscapeValue(const QString &value);
    // The reverse; nothing when the text is no well-formed key or value.
    static std::optional<QString> UnescapeKey(QByteArrayView text);
    static std::optional<QString> UnescapeValue(QByteArrayView text);

private:
    QByteArray &LineAt(int index);
    const QByteArray &LineAt(int index) const;
    QByteArray Break() const;

    QByteArray text_;
    // The file's lines, each with its own line break (the last may have none).
    std::vector<QByteArray> lines_;
    // New keys, written after line insertAfter_ (-1: before the first line).
    std::vector<QByteArray> added_;
    int insertAfter_ = -1;
    // No "[General]" section yet: the added keys come under a new one.
    bool needsSection_ = true;
    bool crlf_ = false;
    // Top-level key, as written, to its line: an index into lines_, or -1 - i for added_[i].
    QHash<QByteArray, int> keys_;
    std::vector<int> unreadable_;
};

} // namespace strandel
