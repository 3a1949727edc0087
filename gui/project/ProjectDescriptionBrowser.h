#pragma once
// The browser of the project item views: it shows an object's description, BodyHTML as HTML,
// else the page HTMLURL names, else the object's description table. It runs no scripts and loads
// nothing remote: a local page (a file address or a path, relative ones from the folder of the
// declaring model file) is shown, a web address (http, https) becomes a link that the system's
// browser opens when it is clicked, and any other address is refused with a line that says so.

#include <QTextBrowser>

#include <string>

class KivProjectDescriptionObject;

class ProjectDescriptionBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit ProjectDescriptionBrowser(QWidget* parent = nullptr);

    // Shows the object's description; an object without one leaves the content as it is.
    void ShowDescription(KivProjectDescriptionObject* object);
    // Shows the page an address names, by the rules above.
    void ShowAddress(const QString& address);

    // Local files only: a resource of any other address (an image on the web, say) is nothing.
    QVariant loadResource(int type, const QUrl& name) override;

    // The line shown for an address that is not followed.
    static QString RefusalText(const QString& address);
};
