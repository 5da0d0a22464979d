/*
 * Loads and saves a font and a color integer under settings keys made by appending fixed suffixes
 * to a caller-given prefix, so reading and writing must use the same prefix. Reading starts from
 * the given defaults and overrides each attribute; writing stores every attribute.
 */
#include "viewer/admin/shells.h"

#include "platform/endian.h"
#include "platform/settings.h"
#include "viewer/protocol/dvrcommand.h"
#include "viewer/base/global.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace strandel {

QFont ReadFontSettings(const QString &prefix, const QFont &defaults, int defaultColor, int *color)
{
    SettingsBatch settings;
    QFont f = defaults;
    f.setFamily(RegReadString(prefix + "Name", defaults.family(), kMaxNameLength));
    // A default font without a point size (pointSize of -1) falls back to 8; a stored size of zero
    // or less keeps the default's size.
    const int size = RegReadInt(prefix + "Size", defaults.pointSize() > 0 ? defaults.pointSize() : 8);
    if (size > 0)
        f.setPointSize(size);
    *color = RegReadInt(prefix + "Color", defaultColor);
    f.setBold(RegReadInt(prefix + "StyleBold", defaults.bold() ? 1 : 0) != 0);
    f.setItalic(RegReadInt(prefix + "StyleItalic", defaults.italic() ? 1 : 0) != 0);
    f.setUnderline(RegReadInt(prefix + "StyleUnderLine", defaults.underline() ? 1 : 0) != 0);
    f.setStrikeOut(RegReadInt(prefix + "StyleStrikeOut", defaults.strikeOut() ? 1 : 0) != 0);
    return f;
}

void WriteFontSettings(const QString &prefix, const QFont &font, int color)
{
    SettingsBatch settings;
    RegWriteString(prefix + "Name", font.family());
    // Pixel-sized fonts store -1 here, which ReadFontSettings then ignores.
    RegWriteInt(prefix + "Size", font.pointSize());
    RegWriteInt(prefix + "Color", color);
    RegWriteInt(prefix + "StyleBold", font.bold() ? 1 : 0);
    RegWriteInt(prefix + "StyleItalic", font.italic() ? 1 : 0);
    RegWriteInt(prefix + "StyleUnderLine", font.underline() ? 1 : 0);
    RegWriteInt(prefix + "StyleStrikeOut", font.strikeOut() ? 1 : 0);
}

} // namespace strandel
