#include "fonts.h"

#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

#include <algorithm>

void ensureWindowFonts()
{
    // The window's style sheet sets fonts and colours on the window and on a few controls; let
    // them reach the rest the way setFont() and setPalette() would.
    QCoreApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles);
    const QString tahoma = QStringLiteral("Tahoma");
    if (QFontDatabase::hasFamily(tahoma))
        return;
    // Wine ships a Tahoma of the same metrics, outside fontconfig's folders.
    static const char *const candidates[]
        = {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/fonts/truetype/wine/tahoma.ttf"};
    for (const char *path : candidates) {
        if (QFile::exists(QString::fromLatin1(path))
            && QFontDatabase::addApplicationFont(QString::fromLatin1(path)) >= 0)
            return;
    }
    // Narrow faces keep "[X]", "[M]" and the check box texts inside their controls.
    const QStringList narrow
        = {QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans Narrow"),
           QStringLiteral("Liberation Sans")};
    QFont::insertSubstitutions(tahoma, narrow);
    if (std::any_of(narrow.begin(), narrow.end(), QFontDatabase::hasFamily))
        return;
    // Only a face of ordinary width is left (DejaVu Sans on a plain Debian): narrow it.
    QFont font = QGuiApplication::font();
    font.setStretch(QFont::SemiCondensed);
    QGuiApplication::setFont(font);
}
