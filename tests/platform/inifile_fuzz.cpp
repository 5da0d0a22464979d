// Hostile settings files and any keys and values through the INI reader and writer.
// Input: two bytes (little-endian) give the length of a file text that follows; the rest is keys
// and values, alternately, each ended by 0xFF: a byte below 0xF0 is that character, a byte from
// 0xF0 to 0xFE takes the next two bytes (big-endian) as one UTF-16 unit (surrogates too).
// Invariants: the file reads and is written back byte for byte; what it holds, written anew,
// reads back the same; the keys and values set on top of it read back exactly as set, with
// everything else and every unreadable line as it was, and setting them again changes nothing.
// A libFuzzer entry under clang; the same entry runs on seeded random input in platform_tests.
#include "platform/inifile.h"

#include <QMap>

#include <cstdint>
#include <vector>

namespace {

using Values = QMap<QString, QString>;

Values AllValues(const strandel::IniText &ini)
{
    Values out;
    for (const QString &key : ini.Keys()) {
        const std::optional<QString> value = ini.Value(key);
        if (!value)
            __builtin_trap(); // a key that reads without a value
        out.insert(key, *value);
    }
    return out;
}

std::vector<QByteArray> UnreadableTexts(const strandel::IniText &ini)
{
    std::vector<QByteArray> out;
    for (int line : ini.UnreadableLines())
        out.push_back(ini.LineText(line));
    return out;
}

std::vector<QString> Items(const uint8_t *data, size_t size)
{
    std::vector<QString> items(1);
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        if (b == 0xFF) {
            items.emplace_back();
        } else if (b < 0xF0) {
            items.back() += QChar(char16_t(b));
        } else if (i + 2 < size) {
            items.back() += QChar(char16_t(data[i + 1] << 8 | data[i + 2]));
            i += 2;
        }
    }
    items.pop_back(); // not ended
    return items;
}

} // namespace

static int StrandelIniFuzz(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t fileSize = std::min<size_t>(size - 2, size_t(data[0] | data[1] << 8));
    const QByteArray file(reinterpret_cast<const char *>(data + 2), qsizetype(fileSize));
    const std::vector<QString> items = Items(data + 2 + fileSize, size - 2 - fileSize);

    strandel::IniText ini;
    ini.Parse(file);
    if (ini.Text() != file)
        __builtin_trap();
    const Values held = AllValues(ini);
    const std::vector<QByteArray> unreadable = UnreadableTexts(ini);

    // What the file holds, written anew, reads back the same.
    strandel::IniText fresh;
    for (auto it = held.cbegin(); it != held.cend(); ++it)
        fresh.SetValue(it.key(), it.value());
    strandel::IniText freshRead;
    freshRead.Parse(fresh.Text());
    if (AllValues(freshRead) != held || !freshRead.UnreadableLines().empty())
        __builtin_trap();

    // Keys and values set on top of the file.
    Values expected = held;
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
        if (items[i].isEmpty())
            continue; // no key
        ini.SetValue(items[i], items[i + 1]);
        expected.insert(items[i], items[i + 1]);
    }
    const QByteArray written = ini.Text();
    strandel::IniText again;
    again.Parse(written);
    if (AllValues(again) != expected || UnreadableTexts(again) != unreadable || again.Text() != written)
        __builtin_trap();
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        if (again.SetValue(it.key(), it.value()))
            __builtin_trap(); // it said so already
    if (again.Text() != written)
        __builtin_trap();
    return 0;
}

#ifdef STRANDEL_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return StrandelIniFuzz(data, size); }
#else
#include <gtest/gtest.h>

#include <random>

// Pieces that make the reader's and writer's paths meet: sections of either case, escapes,
// quotes, comments, byte-order marks, broken UTF-8 and line breaks of each kind.
TEST(IniFuzz, RandomFilesKeysAndValues)
{
    static const char *const filePieces[] = {"[General]", "[general]", "[ GENERAL ]", "[Other]", "[", "]", "A",
                                             "B", "=", "\"", "\\", ";", ",", " ", "\t", "@", "%", "%U", "x",
                                             "\r", "\n", "\n", "\x01", "\xC3", "\xA9", "\xEF\xBB\xBF", "1"};
    static const uint8_t itemUnits[] = {'A', 'B', 'a', ' ', '\t', '\n', '\r', 0, 1, '"', '\\', ';', ',', '=', '@',
                                        '%', '/', '#', '[', 'x', '0', 0xE9, 0xFF, 0xFF, 0xFF};
    static const uint16_t wideUnits[] = {0xFEFF, 0xD83D, 0xDE00, 0xDC00, 0x263A, 0x00A0};
    std::mt19937 rng(64);
    for (int run = 0; run < 4000; ++run) {
        QByteArray file;
        for (int i = int(rng() % 24); i > 0; --i)
            file += filePieces[rng() % std::size(filePieces)];
        if (rng() % 2)
            file.clear();
        std::vector<uint8_t> in = {uint8_t(file.size()), uint8_t(file.size() >> 8)};
        in.insert(in.end(), file.begin(), file.end());
        for (int i = int(rng() % 30); i > 0; --i) {
            if (rng() % 4 == 0) {
                const uint16_t u = wideUnits[rng() % std::size(wideUnits)];
                in.insert(in.end(), {0xF0, uint8_t(u >> 8), uint8_t(u)});
            } else {
                in.push_back(itemUnits[rng() % std::size(itemUnits)]);
            }
        }
        ASSERT_EQ(StrandelIniFuzz(in.data(), in.size()), 0);
    }
}
#endif
