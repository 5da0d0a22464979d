/*
 * Keeps a settings file as its lines and reads or changes single key-value lines in the escaped
 * INI form QSettings uses. Parse splits a kept copy of the text into lines that still carry their
 * breaks and sorts each one as a comment, a section header, a key line or an unreadable line. It
 * records, for each top-level key in escaped form, the line that holds it, and it records where
 * new keys must go. Value decodes a key's line when asked, and SetValue rewrites that line in
 * place or queues a new line in added_. Text puts the lines back together, placing added keys
 * after the last top-level line or under a new "[General]" header. Without a call to Parse the
 * object acts as an empty file.
 */
#include "inifile.h"

#include <QStringDecoder>
#include <QStringList>

#include <algorithm>

namespace strandel {
namespace {

// Only space and tab count as blanks, both when trimming a line and when parsing a value.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Returns the value of one hex digit in either case, or -1 for any other byte, so callers test for
// a result of 0 or more.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// These characters stay as they are in a written key; EscapeKey turns every other character into a
// '%' escape, or into a backslash for '/'.
bool IsKeyChar(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           c == u'-' || c == u'.';
}

// Drops spaces and tabs from both ends; an all-blank text gives an empty view.
QByteArrayView Trimmed(QByteArrayView text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && IsBlank(text[from]))
        ++from;
    while (to > from && IsBlank(text[to - 1]))
        --to;
    return text.sliced(from, to - from);
}

// Text with nothing to unescape or to split reads as it stands.
bool IsPlainValue(QByteArrayView text)
{
    // These are the bytes that UnescapeValue reads as an escape, a quote, a comment, a list
    // separator or, at the start, a typed-value marker.
    for (char c : text)
        if (c == '\\' || c == '"' || c == ';' || c == ',' || c == '@')
            return false;
    return true;
}

// No control character but the tab, and well-formed UTF-8 (the layout QSettings writes in).
bool IsCleanText(QByteArrayView text)
{
    bool ascii = true;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\t')
            return false;
        ascii = ascii && u < 0x80;
    }
    // Pure ASCII is always valid UTF-8, so the decoder runs only when some byte is 0x80 or above.
    if (ascii)
        return true;
    // Stateless decoding of the whole text, so hasError also reports a sequence cut short at the
    // end.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(text);
    return !decoder.hasError();
}

// UTF-8 text as it stands: QString::fromUtf8 drops a U+FEFF at the start of what it is given,
// and a run of a value may well begin with one.
QString FromUtf8(QByteArrayView text)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(text);
}

// A surrogate that is not one half of a pair has no UTF-8 form.
bool IsLoneSurrogate(const QString &text, qsizetype i)
{
    const QChar c = text[i];
    if (c.isHighSurrogate())
        return i + 1 >= text.size() || !text[i + 1].isLowSurrogate();
    if (c.isLowSurrogate())
        return i == 0 || !text[i - 1].isHighSurrogate();
    return false;
}

// A line without its line break.
QByteArrayView Body(const QByteArray &line)
{
    // Strips a "\n" and then a "\r", so "\r\n" and "\n" endings both go, and so does a lone '\r'
    // that ends the final line.
    qsizetype n = line.size();
    if (n > 0 && line[n - 1] == '\n')
        --n;
    if (n > 0 && line[n - 1] == '\r')
        --n;
    return QByteArrayView(line.constData(), n);
}

} // namespace

// For example, "a b/é€" becomes "a%20b\%E9%U20AC": key characters stay, '/' becomes a backslash,
// characters below 0x100 get two upper-case hex digits and the rest get four after "%U". Each
// UTF-16 unit is escaped alone, so a character outside the BMP becomes two "%U" escapes, one for
// each surrogate.
QByteArray IniText::EscapeKey(const QString &key)
{
    QByteArray out;
    out.reserve(key.size());
    for (QChar ch : key) {
        const char16_t c = ch.unicode();
        if (IsKeyChar(c))
            out += char(c);
        else if (c == u'/')
            out += '\\';
        else if (c < 0x100)
            out += '%' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
        else
            out += "%U" + QByteArray::number(c, 16).toUpper().rightJustified(4, '0');
    }
    return out;
}

std::optional<QString> IniText::UnescapeKey(QByteArrayView text)
{
    if (text.isEmpty())
        return std::nullopt;
    // Nothing to unescape, so no scan is needed.
    if (std::all_of(text.begin(), text.end(), [](char c) { return IsKeyChar(char16_t(c)); }))
        return QString::fromLatin1(text);
    QString out;
    qsizetype run = 0; // start of the plain text not yet taken
    // Appends the plain bytes from run up to end, decoded as UTF-8, so a key typed by hand in
    // UTF-8 still reads.
    auto flush = [&](qsizetype end) { out += FromUtf8(text.sliced(run, end - run)); };
    for (qsizetype i = 0; i < text.size();) {
        const char c = text[i];
        // "%XX" or "%UXXXX"; a '%' that escapes nothing stands for itself.
        const bool wide = c == '%' && i + 1 < text.size() && text[i + 1] == 'U';
        // For "%UAB" at the end of the text the escape is wide, but four digits do not fit, so
        // escaped is false and '%', 'U', 'A' and 'B' all stay as plain text.
        const int digits = c != '%' ? 0 : wide ? 4 : 2;
        const qsizetype first = i + (wide ? 2 : 1);
        uint value = 0;
        bool escaped = digits > 0 && first + digits <= text.size();
        for (int d = 0; escaped && d < digits; ++d) {
            const int h = HexValue(text[first + d]);
            escaped = h >= 0;
            // On a bad digit escaped turns false and the loop stops; the partial value is then
            // never used.
            value = value * 16 + uint(std::max(h, 0));
        }
        if (escaped) {
            flush(i);
            // Each escape gives one UTF-16 unit, so "%UD83D%UDE00" rebuilds a surrogate pair. For
            // example, "a%20b" flushes "a", adds ' ', and the final flush adds "b".
            out += QChar(char16_t(value));
            i = first + digits;
            run = i;
        } else if (c == '\\') {
            flush(i);
            out += u'/';
            run = ++i;
        } else {
            ++i;
        }
    }
    flush(text.size());
    // An empty result is not a key.
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

QByteArray IniText::EscapeValue(const QString &value)
{
    // A leading '@' marks a typed value: a string that begins with one doubles it.
    const QString text = value.startsWith(u'@') ? u'@' + value : value;
    QString out;
    out.reserve(text.size() + 2);
    // needsQuotes is set by the characters that would otherwise end or split the value;
    // escapeHexDigit is set after a "\0" or "\x" escape that a following digit could extend.
    bool needsQuotes = false, escapeHexDigit = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        const char16_t c = ch.unicode();
        if (c == u';' || c == u',' || c == u'=')
            needsQuotes = true;
        // "\x1" then "a" would read back as "\x1a".
        if (escapeHexDigit && c < 0x80 && HexValue(char(c)) >= 0) {
            out += QStringLiteral("\\x") + QString::number(c, 16);
            continue;
        }
        escapeHexDigit = false;
        switch (c) {
        case u'\0': out += QStringLiteral("\\0"); escapeHexDigit = true; break;
        case u'\a': out += QStringLiteral("\\a"); break;
        case u'\b': out += QStringLiteral("\\b"); break;
        case u'\f': out += QStringLiteral("\\f"); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        case u'\v': out += QStringLiteral("\\v"); break;
        case u'"':
        case u'\\':
            out += u'\\';
            out += ch;
            break;
        default:
            // A byte-order mark as it stands would be lost by readers that drop one at the
            // start of what they decode (QSettings among them).
            if (c < 0x20 || c == 0xFEFF || IsLoneSurrogate(text, i)) {
                // The hex digits come out in lower case: U+FEFF becomes \xfeff, and a lone U+D800
                // becomes \xd800, which toUtf8 could not otherwise carry.
                out += QStringLiteral("\\x") + QString::number(c, 16);
                escapeHexDigit = true;
            } else {
                out += ch;
            }
        }
    }
    // Quotes also keep leading or trailing spaces, which UnescapeValue trims from unquoted text.
    if (needsQuotes || out.startsWith(u' ') || out.endsWith(u' '))
        out = u'"' + out + u'"';
    return out.toUtf8();
}

// Blanks around unquoted text are dropped. Quotes group text and may cover only part of it.
// Escapes are C-like. A ';' outside quotes starts a comment and a ',' outside quotes splits a
// list. A trailing backslash or an open quote gives nothing.
std::optional<QString> IniText::UnescapeValue(QByteArrayView text)
{
    QStringList items;
    QString cur;
    qsizetype kept = 0; // cur's length up to its last quoted or escaped character
    bool quoted = false, list = false;
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto skipBlanks = [&] {
        while (i < n && IsBlank(text[i]))
            ++i;
    };
    // Trims only blanks past kept, so quoted spaces and escaped ones such as a trailing "\x20"
    // survive, while trailing unquoted blanks go.
    auto endItem = [&] {
        while (cur.size() > kept && (cur.endsWith(u' ') || cur.endsWith(u'\t')))
            cur.chop(1);
        items << cur;
        cur.clear();
        kept = 0;
    };
    skipBlanks();
    while (i < n) {
        const char c = text[i];
        if (c == '\\') {
            if (++i >= n)
                return std::nullopt; // a line continued on the next: not what QSettings writes
            const char e = text[i++];
            uint value = 0;
            switch (e) {
            case 'a': cur += u'\a'; break;
            case 'b': cur += u'\b'; break;
            case 'f': cur += u'\f'; break;
            case 'n': cur += u'\n'; break;
            case 'r': cur += u'\r'; break;
            case 't': cur += u'\t'; break;
            case 'v': cur += u'\v'; break;
            case '"':
            case '\'':
            case '\\':
            case '?': cur += QChar(char16_t(e)); break;
            case 'x':
                // "\x" takes every hex digit that follows and keeps the low 16 bits: "\x41" gives
                // 'A', and "\x" with no digit adds nothing.
                if (i < n && HexValue(text[i]) >= 0) {
                    while (i < n && HexValue(text[i]) >= 0)
                        value = (value * 16 + uint(HexValue(text[i++]))) & 0xFFFF;
                    cur += QChar(char16_t(value));
                }
                break;
            default:
                // Octal escapes also take any number of digits: "\101" gives 'A'.
                if (e >= '0' && e <= '7') {
                    value = uint(e - '0');
                    while (i < n && text[i] >= '0' && text[i] <= '7')
                        value = (value * 8 + uint(text[i++] - '0')) & 0xFFFF;
                    cur += QChar(char16_t(value));
                }
                break; // an unknown escape stands for nothing, as QSettings reads it
            }
            kept = cur.size();
        } else if (c == '"') {
            quoted = !quoted;
            ++i;
            if (!quoted) {
                kept = cur.size();
                // Blanks after a closing quote are dropped, so "a" followed by spaces and b reads
                // as "ab".
                skipBlanks();
            }
        } else if (!quoted && c == ';') {
            break; // the rest is a comment
        } else if (!quoted && c == ',') {
            list = true;
            endItem();
            ++i;
            skipBlanks();
        } else {
            const qsizetype from = i;
            // A plain run stops at a backslash or a quote, and outside quotes also at ';' or ','.
            // Blanks inside it stay until endItem.
            while (i < n && text[i] != '\\' && text[i] != '"' && (quoted || (text[i] != ';' && text[i] != ',')))
                ++i;
            cur += FromUtf8(text.sliced(from, i - from));
            if (quoted)
                kept = cur.size();
        }
    }
    if (quoted)
        return std::nullopt; // a quote left open
    endItem();
    // A list (commas outside quotes) is read as its items joined, as they were written.
    QString value = list ? items.join(u',') : items.first();
    // "@@x" is how EscapeValue writes the string "@x". "@ByteArray(x)" and "@String(x)" give the x
    // inside; 11 and 8 are the lengths of their openings. Any other '@' text is left as read.
    if (value.startsWith(QLatin1String("@@")))
        value.remove(0, 1);
    else if (value.startsWith(QLatin1String("@ByteArray(")) && value.endsWith(u')'))
        value = value.mid(11, value.size() - 12);
    else if (value.startsWith(QLatin1String("@String(")) && value.endsWith(u')'))
        value = value.mid(8, value.size() - 9);
    return value;
}

void IniText::Parse(const QByteArray &text)
{
    // The lines point into the file's text until one is changed.
    text_ = text;
    lines_.clear();
    added_.clear();
    keys_.clear();
    keys_.reserve(text.count('\n') + 1);
    unreadable_.clear();
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype nl = text.indexOf('\n', at);
        // Each line keeps its own break, so with nothing changed Text returns the file byte for
        // byte; a final line with no "\n" runs to the end.
        const qsizetype end = nl < 0 ? text.size() : nl + 1;
        lines_.push_back(QByteArray::fromRawData(text_.constData() + at, end - at));
        at = end;
    }
    // The first line's ending decides the break for new lines; a file of one line with no break
    // gets "\n".
    crlf_ = !lines_.empty() && lines_.front().endsWith("\r\n");

    // Lines before any section are top-level, as under "[General]".
    bool general = true, generalHeader = false;
    // Index of the "[General]" header or top-level key that comes last; added keys go after it.
    int lastGeneral = -1;
    for (int i = 0; i < int(lines_.size()); ++i) {
        QByteArrayView body = Body(lines_[size_t(i)]);
        // A byte-order mark can only begin the first line.
        if (i == 0 && body.startsWith("\xEF\xBB\xBF"))
            body = body.sliced(3);
        bool readable = IsCleanText(body);
        const QByteArrayView line = readable ? Trimmed(body) : QByteArrayView();
        if (!readable || line.isEmpty() || line.startsWith(';') || line.startsWith('#')) {
            // unreadable, blank or a comment
        } else if (line.startsWith('[')) {
            // The text between the brackets, with the length clamped to 0 so that a lone "[" does
            // not slice past its end.
            const QByteArrayView name = line.sliced(1, std::max<qsizetype>(line.size() - 2, 0));
            // Brackets must sit exactly at both ends with none inside, so "[a]b]" is unreadable.
            readable = line.size() >= 2 && line.endsWith(']') && !name.contains('[') && !name.contains(']');
            if (readable) {
                // The name is read as QSettings reads it: "[general]" is the same section.
                general = Trimmed(name).compare("general", Qt::CaseInsensitive) == 0;
                if (general) {
                    generalHeader = true;
                    lastGeneral = i;
                }
            }
        } else if (const qsizetype eq = line.indexOf('='); eq > 0) {
            const QByteArrayView keyText = Trimmed(line.first(eq));
            const QByteArrayView value = line.sliced(eq + 1);
            // Keys are found by the text QSettings would write for them.
            QByteArray key;
            // Keys are compared in their written form, so "caf%e9" unescapes to "café" and is
            // stored as "caf%E9", the text that Value and SetValue look up.
            if (std::all_of(keyText.begin(), keyText.end(), [](char c) { return IsKeyChar(char16_t(c)); })) {
                key = QByteArray::fromRawData(keyText.data(), keyText.size());
            } else if (const std::optional<QString> k = UnescapeKey(keyText)) {
                key = EscapeKey(*k);
            }
            // IsPlainValue skips the unescaping for values that hold no special byte.
            readable = !key.isEmpty() && (IsPlainValue(value) || UnescapeValue(value));
            if (readable && general) {
                // QHash::insert replaces an earlier entry, so when a key repeats, its last line is
                // the one read and changed.
                keys_.insert(key, i);
                lastGeneral = i;
            }
        } else {
            readable = false;
        }
        if (!readable)
            unreadable_.push_back(i + 1);
    }
    // A new "[General]" header is needed only when the file has neither such a header nor a
    // top-level key.
    needsSection_ = !generalHeader && lastGeneral < 0;
    insertAfter_ = lastGeneral;
}

QByteArray IniText::Break() const { return crlf_ ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n"); }

QByteArray IniText::Text() const
{
    QByteArray out;
    qsizetype size = 0;
    for (const QByteArray &l : lines_)
        size += l.size();
    // The 2 covers each added key's break, which is at most "\r\n".
    for (const QByteArray &l : added_)
        size += l.size() + 2;
    out.reserve(size + 16);
    auto addKeys = [&] {
        for (const QByteArray &l : added_)
            out += l + Break();
    };
    // A byte-order mark stays the file's first bytes.
    const QByteArrayView bom("\xEF\xBB\xBF");
    // The new section goes before every line, and only when there are keys to add.
    const bool sectionFirst = needsSection_ && !added_.empty();
    const bool moveBom = sectionFirst && !lines_.empty() && lines_.front().startsWith(bom);
    if (sectionFirst) {
        if (moveBom)
            out += bom;
        out += "[General]" + Break();
        addKeys();
        // A blank line separates the new section from the file's own first line.
        if (!lines_.empty())
            out += Break();
    }
    for (int i = 0; i < int(lines_.size()); ++i) {
        out += i == 0 && moveBom ? QByteArrayView(lines_.front()).sliced(bom.size()) : QByteArrayView(lines_[size_t(i)]);
        // Added keys go right after the last top-level line, ahead of any section that follows it.
        if (i == insertAfter_ && !needsSection_ && !added_.empty()) {
            if (!out.endsWith('\n')) // the last line had no break (a lone '\r' was its break)
                out += out.endsWith('\r') ? QByteArray("\n") : Break();
            addKeys();
        }
    }
    return out;
}

// A negative index counts into added_: -1 is added_[0] and -2 is added_[1].
QByteArray &IniText::LineAt(int index) { return index >= 0 ? lines_[size_t(index)] : added_[size_t(-1 - index)]; }

const QByteArray &IniText::LineAt(int index) const
{
    return index >= 0 ? lines_[size_t(index)] : added_[size_t(-1 - index)];
}

// Numbers count from 1 and cover only the parsed lines; any other number gives an empty array.
QByteArray IniText::LineText(int number) const
{
    if (number < 1 || number > int(lines_.size()))
        return {};
    QByteArrayView body = Body(lines_[size_t(number - 1)]);
    if (number == 1 && body.startsWith("\xEF\xBB\xBF"))
        body = body.sliced(3); // the byte-order mark is the file's, not the line's
    return body.toByteArray();
}

QStringList IniText::Keys() const
{
    QStringList out;
    out.reserve(keys_.size());
    // Each stored key is in escaped form, so it is turned back into the key's text.
    for (auto it = keys_.cbegin(); it != keys_.cend(); ++it)
        out << UnescapeKey(it.key()).value_or(QString());
    return out;
}

std::optional<QString> IniText::Value(const QString &key) const
{
    // The lookup uses the escaped form, so any spelling that escapes the same way finds the line.
    const auto it = keys_.constFind(EscapeKey(key));
    if (it == keys_.constEnd())
        return std::nullopt;
    const QByteArrayView body = Body(LineAt(it.value()));
    // A recorded line always holds an '='. On the first line any byte-order mark lies before it
    // and is skipped.
    const qsizetype eq = body.indexOf('=');
    return UnescapeValue(Trimmed(body.sliced(eq + 1)));
}

bool IniText::SetValue(const QString &key, const QString &value)
{
    const QByteArray escaped = EscapeKey(key);
    const QByteArray line = escaped + '=' + EscapeValue(value);
    const auto it = keys_.constFind(escaped);
    // A new key is queued in added_ and indexed as -size, so the first one added maps to -1.
    if (it == keys_.constEnd()) {
        added_.push_back(line);
        keys_.insert(escaped, -int(added_.size()));
        return true;
    }
    // Compares decoded values, so a value already present in another spelling, such as quoted, is
    // not rewritten.
    if (Value(key) == value)
        return false;
    QByteArray &stored = LineAt(it.value());
    // Keeps the line's own break ("\r\n", "\n" or none) so the text around it is unchanged.
    const QByteArray lineBreak = stored.mid(Body(stored).size());
    const bool bom = it.value() == 0 && stored.startsWith("\xEF\xBB\xBF");
    // The line gets new storage of its own, so text_ and the other lines are left as they were.
    stored = (bom ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + line + lineBreak;
    return true;
}

} // namespace strandel
