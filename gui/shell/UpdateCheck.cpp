/*
 * Decides when to look for a new version and asks a server for it. The date functions are a pair:
 * one writes the text of the next due day, the other reads it back and treats unusable text as
 * due. The address and the time limit come from a key=value file, and the caller passes them to
 * the request, which waits in a local event loop and compares the version it receives with the
 * current one.
 */
#include "gui/shell/UpdateCheck.h"

#include "core/ProgramFolders.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

// The text "2024 03 15\n" gives the tokens "2024", "03" and "15\n", hence 2024, 3 and 15, and the
// check is due from the local start of 15 March 2024.
bool IsUpdateCheckDueText(const std::string& text, std::time_t now) {
    // Tokens as the C library's tokenizer makes them: the first ends at a blank, the others at
    // '%', a blank or '#'.
    std::vector<int> numbers;
    std::size_t position = 0;
    for (bool first = true;; first = false) {
        const char* delimiters = first ? " " : "% #";
        position = text.find_first_not_of(delimiters, position);
        if (position == std::string::npos)
            break;
        const std::size_t end = text.find_first_of(delimiters, position);
        // atoi stops at the first character that is no digit, which drops the line end after the
        // day. A word gives 0, which the range checks below turn into "due".
        numbers.push_back(
            std::atoi(text.substr(position, end == std::string::npos ? end : end - position).c_str()));
        if (end == std::string::npos)
            break;
        position = end + 1;
    }
    if (numbers.size() != 3)
        return true;
    const int year = numbers[0];
    const int month = numbers[1];
    const int day = numbers[2];
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31)
        return true;
    std::tm date{};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    // A negative tm_isdst lets mktime find out whether summer time applies on that date; the hour
    // fields stay 0, which makes it midnight.
    date.tm_isdst = -1;
    const std::time_t due = std::mktime(&date);
    if (due == static_cast<std::time_t>(-1))
        return true;
    return now >= due;
}

// Days are counted as 86400 seconds each, so 7 days add 604800 seconds before the conversion to a
// local date.
std::string FormatNextUpdateCheck(std::time_t now, int days) {
    const std::time_t next = now + static_cast<std::time_t>(days) * 86400;
    std::tm local{};
    localtime_r(&next, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y %m %d", &local);
    return std::string(text) + "\n";
}

std::string GetUpdateCheckConfigPath() {
    return (std::filesystem::path(GetConfigFolder()) / "Kivano.conf").string();
}

namespace {

// The value of a key of Kivano.conf ("key=value" lines; sections and comments are skipped); empty
// when the file or the key is missing. The file is read at each call, so a change counts at once.
std::string ReadConfigValue(const std::string& key) {
    std::ifstream file(GetUpdateCheckConfigPath());
    std::string line;
    while (std::getline(file, line)) {
        // The line is split at its first '=', so a value may contain more of them: "key=a=b" gives
        // "a=b". The first line with the key wins.
        const std::size_t equals = line.find('=');
        if (line.empty() || line[0] == '[' || line[0] == '#' || line[0] == ';' || equals == std::string::npos)
            continue;
        const QString name = QString::fromStdString(line.substr(0, equals)).trimmed();
        if (name.toStdString() == key)
            return QString::fromStdString(line.substr(equals + 1)).trimmed().toStdString();
    }
    return {};
}

} // namespace

std::string GetUpdateCheckUrl() {
    return ReadConfigValue("UpdateCheckUrl");
}

// A missing or non-numeric value fails in toInt, and 0 or a negative number is refused as well;
// each of these gives 10000.
int GetUpdateCheckTimeoutMs() {
    bool ok = false;
    const int value = QString::fromStdString(ReadConfigValue("UpdateCheckTimeoutMs")).toInt(&ok);
    return ok && value > 0 ? value : 10000;
}

// Versions compare as numbers from left to right: "1.10" becomes {1, 10, 0} and is newer than
// "1.9.3", as 10 > 9. A part that is not a number counts as 0.
bool IsNewerVersion(const std::string& candidate, const std::string& current) {
    const auto numbers = [](const std::string& text) {
        std::vector<long> parts;
        for (const QString& part : QString::fromStdString(text).split('.'))
            parts.push_back(part.toLong());
        parts.resize(std::max<std::size_t>(parts.size(), 3), 0);
        return parts;
    };
    std::vector<long> a = numbers(candidate);
    std::vector<long> b = numbers(current);
    const std::size_t count = std::max(a.size(), b.size());
    a.resize(count, 0);
    b.resize(count, 0);
    return a > b;
}

UpdateServerAnswer AskUpdateServer(const std::string& address, const std::string& product,
                                   const std::string& version, int timeoutMs) {
    // The code starts as UpdateFailed, so an early return that sets nothing reports a failure.
    UpdateServerAnswer answer;
    if (address.empty()) {
        answer.code = UpdateNotNewer;
        return answer;
    }
    QUrl url(QString::fromStdString(address));
    if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https"))
        return answer;
    // The query starts from the address's own, so parameters already in the address are kept.
    QUrlQuery query(url);
    query.addQueryItem("product", QString::fromStdString(product));
    query.addQueryItem("version", QString::fromStdString(version));
    url.setQuery(query);

    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    // The transfer timeout ends a request on which no data moves; the timer below limits the whole
    // wait, also for an answer that trickles in.
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    if (!reply->isFinished())
        loop.exec();
    // A reply that is still unfinished here means that the timer ended the loop.
    if (!reply->isFinished() || reply->error() != QNetworkReply::NoError) {
        reply->abort();
        delete reply;
        return answer;
    }
    // Text that is not a JSON object gives an empty object, so "latest" is empty and the check
    // counts as failed.
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
    delete reply;
    const QJsonObject object = document.object();
    const std::string latest = object.value("latest").toString().toStdString();
    if (latest.empty())
        return answer;
    answer.latestVersion = latest;
    answer.page = object.value("page").toString().toStdString();
    answer.code = IsNewerVersion(latest, version) ? UpdateNewer : UpdateNotNewer;
    return answer;
}
