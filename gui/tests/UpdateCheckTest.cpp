// The update check: when the date file makes it due, and what the application does with the
// answers of an update server that the test runs on 127.0.0.1 (python3's http.server serving a
// file, and a server that never answers): no network is used.

#include "gui/kit/CommandIds.h"
#include "gui/tests/AppTestSupport.h"

#include "gui/kit/UpdateCheckerDialogs.h"
#include "gui/shell/KivWinGUISettingsRoot.h"
#include "gui/shell/UpdateCheck.h"

#include <QDate>
#include <QDesktopServices>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <ctime>

namespace {

using apptest::AppTest;

// Local midnight of a date plus some hours.
std::time_t LocalTime(int year, int month, int day, int hour) {
    std::tm date{};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    date.tm_hour = hour;
    date.tm_isdst = -1;
    return std::mktime(&date);
}

TEST(UpdateCheckDue, TheDateFileDecides) {
    const struct Row {
        const char* text;
        std::time_t now;
        bool due;
    } rows[] = {
        {"", LocalTime(2026, 3, 10, 12), true},
        {"2026 03 11\n", LocalTime(2026, 3, 10, 12), false},
        {"2026 03 10\n", LocalTime(2026, 3, 10, 0), true},
        {"2026 03 10\n", LocalTime(2026, 3, 9, 23), false},
        // 30 February is 2 March.
        {"2026 02 30\n", LocalTime(2026, 3, 1, 12), false},
        {"2026 02 30\n", LocalTime(2026, 3, 2, 0), true},
        {"2026 03\n", LocalTime(2020, 1, 1, 0), true},
        {"next week\n", LocalTime(2020, 1, 1, 0), true},
        {"one two three\n", LocalTime(2020, 1, 1, 0), true},
        {"2026 13 01\n", LocalTime(2020, 1, 1, 0), true},
        {"2026 03 32\n", LocalTime(2020, 1, 1, 0), true},
        {"2026 03%11#", LocalTime(2026, 3, 10, 12), false},
        {"2026 03%11#\n", LocalTime(2026, 3, 10, 12), true},
        {"2026 03 11 7\n", LocalTime(2020, 1, 1, 0), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(IsUpdateCheckDueText(row.text, row.now), row.due);
    }
    EXPECT_EQ(FormatNextUpdateCheck(LocalTime(2026, 2, 26, 12), 7), "2026 03 05\n");
    EXPECT_TRUE(IsNewerVersion("1.10.0", "1.9.9"));
    EXPECT_FALSE(IsNewerVersion("1.2", "1.2.0"));
}

// The date file's text for today plus some days, computed by the calendar.
std::string DaysFromToday(int days) {
    return QDate::currentDate().addDays(days).toString("yyyy MM dd").toStdString() + "\n";
}

// Presses the named button of the dialog of that class once it is open.
class DialogAnswer : public enginetest::ModalResponder {
public:
    DialogAnswer(const char* className, const char* button)
        : enginetest::ModalResponder(className, [button](QWidget* dialog) {
              // Pressed from the dialog's own event loop, once it runs.
              QTimer::singleShot(0, dialog,
                                 [dialog, button] { dialog->findChild<QPushButton*>(button)->click(); });
          }) {}
};

class BrowserUrlRecorder : public QObject {
    Q_OBJECT
public:
    std::vector<std::string> urls;
public slots:
    void Open(const QUrl& url) { urls.push_back(url.toString().toStdString()); }
};

class UpdateCheckTest : public AppTest {
protected:
    void TearDown() override {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.kill();
            m_server.waitForFinished();
        }
        AppTest::TearDown();
    }
    // Serves the folder's files over HTTP on 127.0.0.1; the port.
    int StartServer() {
        QTcpServer probe;
        EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        const int port = probe.serverPort();
        probe.close();
        m_server.setWorkingDirectory(QString::fromStdString((folder / "www").string()));
        m_server.start("python3", {"-m", "http.server", "--bind", "127.0.0.1", QString::number(port)});
        EXPECT_TRUE(m_server.waitForStarted());
        EXPECT_TRUE(enginetest::PumpUntil([port] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
            return socket.waitForConnected(100);
        }));
        return port;
    }
    void Configure(const std::string& url, int timeoutMs) {
        apptest::WriteText(folder / "config" / "Kivano" / "Kivano.conf",
                           "[General]\nUpdateCheckUrl=" + url +
                               "\nUpdateCheckTimeoutMs=" + std::to_string(timeoutMs) + "\n");
    }
    void Answer(const std::string& latest, const std::string& page) {
        apptest::WriteText(folder / "www" / "update.json",
                           "{\"latest\": \"" + latest + "\", \"page\": \"" + page + "\"}\n");
    }
    std::string DateFile() { return apptest::ReadText(qt->GetUpdates().GetNextUpdateCheckFilePath()); }
    void RemoveDateFile() {
        std::error_code ignored;
        std::filesystem::remove(qt->GetUpdates().GetNextUpdateCheckFilePath(), ignored);
    }

    QProcess m_server;
};

TEST_F(UpdateCheckTest, AnswersOfTheUpdateServer) {
    std::filesystem::create_directories(folder / "www");
    const int port = StartServer();
    const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/update.json";
    Configure(address, 10000);
    BrowserUrlRecorder browser;
    QDesktopServices::setUrlHandler("https", &browser, "Open");

    // No newer version: a week from today, no dialog.
    RemoveDateFile();
    Answer(GetVersionString(), "https://versions.example/kivano");
    qt->GetUpdates().CheckForUpdates();
    EXPECT_EQ(DateFile(), DaysFromToday(7));
    const int checks = log.Count("SYSTEM INFO  Checking for updates");
    EXPECT_GT(checks, 0);
    // Tomorrow's date: no check at all.
    apptest::WriteText(qt->GetUpdates().GetNextUpdateCheckFilePath(), DaysFromToday(1));
    qt->GetUpdates().CheckForUpdates();
    EXPECT_EQ(log.Count("SYSTEM INFO  Checking for updates"), checks);

    // A newer version: the dialog; "Remind me in 14 days", then OK opens the versions page.
    Answer("999.0.0", "https://versions.example/kivano");
    RemoveDateFile();
    {
        DialogAnswer later("CUpdateCheckerDialog", "later");
        qt->GetUpdates().CheckForUpdates();
        EXPECT_TRUE(later.Acted());
        EXPECT_EQ(DateFile(), DaysFromToday(14));
    }
    RemoveDateFile();
    {
        DialogAnswer ok("CUpdateCheckerDialog", "ok");
        qt->GetUpdates().CheckForUpdates();
        EXPECT_TRUE(ok.Acted());
        EXPECT_EQ(browser.urls, (std::vector<std::string>{"https://versions.example/kivano"}));
        EXPECT_FALSE(std::filesystem::exists(qt->GetUpdates().GetNextUpdateCheckFilePath()));
    }
    // The menu command opens the page too, without touching the date file.
    browser.urls.clear();
    Trigger(CommandId::CheckForUpdates);
    EXPECT_EQ(browser.urls, (std::vector<std::string>{"https://versions.example/kivano"}));
    EXPECT_FALSE(std::filesystem::exists(qt->GetUpdates().GetNextUpdateCheckFilePath()));
    QDesktopServices::unsetUrlHandler("https");
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(UpdateCheckTest, AServerThatDoesNotAnswerAndNoServerAtAll) {
    // A server that takes the connection and never answers: no answer in time is a failure.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const std::string silentAddress =
        "http://127.0.0.1:" + std::to_string(silent.serverPort()) + "/update.json";
    EXPECT_EQ(AskUpdateServer(silentAddress, GetProductId(), GetVersionString(), 300).code, UpdateFailed);
    silent.close();
    // The application shows the failure dialog for a server it cannot reach.
    Configure(silentAddress, 300);
    RemoveDateFile();
    {
        DialogAnswer later("CUpdateCheckerFailureDialog", "later");
        qt->GetUpdates().CheckForUpdates();
        EXPECT_TRUE(later.Acted());
        EXPECT_EQ(DateFile(), DaysFromToday(14));
    }
    RemoveDateFile();
    {
        DialogAnswer ok("CUpdateCheckerFailureDialog", "ok");
        qt->GetUpdates().CheckForUpdates();
        EXPECT_TRUE(ok.Acted());
        EXPECT_FALSE(std::filesystem::exists(qt->GetUpdates().GetNextUpdateCheckFilePath()));
    }
    // Without an address there is no newer version; the menu command says why it cannot check.
    Configure("", 300);
    qt->GetUpdates().CheckForUpdates();
    EXPECT_EQ(DateFile(), DaysFromToday(7));
    Trigger(CommandId::CheckForUpdates);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0].rfind("Update Notifier is not available. ", 0), 0u) << boxes.Texts()[0];
}

} // namespace

#include "UpdateCheckTest.moc"
