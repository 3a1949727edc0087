/*
 * Chooses how an object's description is displayed and decides which addresses may be followed.
 * ShowDescription passes a page address to ShowAddress, and so does a clicked link that is not a
 * web address, so both obey the same rules. loadResource applies a similar limit to what a
 * displayed page asks for.
 */
#include "gui/project/ProjectDescriptionBrowser.h"

#include "KivStd/values/KivDescription.h"
#include "KivStd/values/KivProjectObject.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sstream>

namespace {

bool IsWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// A local file named by the address: a file address or an absolute path; empty for others.
QString LocalFileOf(const QString& address) {
    // Tested before QUrl parses the text, so that a path such as /a/b#c.html keeps its # as part
    // of the file name and does not lose it to a fragment.
    if (address.startsWith(QLatin1Char('/')))
        return address;
    const QUrl url(address);
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

} // namespace

ProjectDescriptionBrowser::ProjectDescriptionBrowser(QWidget* parent) : QTextBrowser(parent) {
    // Stops the browser from navigating by itself; anchorClicked is still emitted, and the handler
    // below decides.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (IsWebAddress(url))
            QDesktopServices::openUrl(url);
        else
            ShowAddress(url.toString());
    });
}

QString ProjectDescriptionBrowser::RefusalText(const QString& address) {
    return tr("The page '%1' is not shown: only local files and web (http, https) addresses are followed.")
        .arg(address);
}

QVariant ProjectDescriptionBrowser::loadResource(int type, const QUrl& name) {
    if (!name.isLocalFile() && !name.isRelative())
        return {};
    return QTextBrowser::loadResource(type, name);
}

void ProjectDescriptionBrowser::ShowAddress(const QString& address) {
    const QString file = LocalFileOf(address);
    if (!file.isEmpty()) {
        QFile page(file);
        if (page.open(QIODevice::ReadOnly)) {
            // Relative images and links of the page are read from its folder.
            document()->setBaseUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath() + QLatin1Char('/')));
            setHtml(QString::fromUtf8(page.readAll()));
        } else {
            setPlainText(tr("The page '%1' cannot be read.").arg(file));
        }
        return;
    }
    const QUrl url(address);
    if (IsWebAddress(url)) {
        // Both values go into one arg call. With chained calls, a %20 in the encoded address would
        // be taken for a place marker by the second.
        setHtml(QStringLiteral("<p><a href=\"%1\">%2</a></p>")
                    .arg(QString::fromUtf8(url.toEncoded()).toHtmlEscaped(), address.toHtmlEscaped()));
        return;
    }
    setPlainText(RefusalText(address));
}

// The first form present decides: body, then page address, then table. If its text pointer is
// null, the content stays unchanged and the later forms are not tried.
void ProjectDescriptionBrowser::ShowDescription(KivProjectDescriptionObject* object) {
    KivDescription* description = object != nullptr ? object->GetDescription() : nullptr;
    if (description == nullptr)
        return;
    if (description->HasBodyHTML()) {
        if (const std::u16string* body = description->GetBodyHTMLWide())
            setHtml(QString::fromStdU16String(*body));
        return;
    }
    if (description->HasHTMLURL()) {
        if (const std::u16string* address = description->GetHTMLURL())
            ShowAddress(QString::fromStdU16String(description->ResolveLink(*address)));
        return;
    }
    std::ostringstream table;
    object->WriteDescription(table, 3, 0);
    setHtml(QString::fromStdString(table.str()));
}
