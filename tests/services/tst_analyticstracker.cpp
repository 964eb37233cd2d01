#include "AnalyticsTracker.h"
#include "BuildConfig.h"
#include "OsInfoService.h"
#include "UserSettings.h"

#include <QAtomicInt>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUrlQuery>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

using QueryItems = QList<QPair<QString, QString>>;

// A bounded HTTP/1.1 collector on 127.0.0.1 that records what it is asked
// and answers as told. It lives on the test's thread and goes away with it.
class LocalCollector {
public:
    enum class Answer { Ok, ServerError, Silent };
    struct Request {
        QByteArray method;
        QByteArray target;
        QMap<QByteArray, QByteArray> headers; // names in lower case
    };

    LocalCollector()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { acceptConnections(); });
        m_listening = m_server.listen(QHostAddress::LocalHost, 0);
    }

    bool isListening() const { return m_listening; }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/ignored/path").arg(m_server.serverPort())); }
    void setAnswer(Answer answer) { m_answer = answer; }
    const QList<Request>& requests() const { return m_requests; }
    int count() const { return m_requests.size(); }

private:
    void acceptConnections()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(&m_server);
            QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] { readFrom(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void readFrom(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        for (;;) {
            const int end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            buffer.remove(0, end + 4);
            Request request;
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            request.method = requestLine.value(0);
            request.target = requestLine.value(1);
            for (int i = 1; i < lines.size(); ++i) {
                const int colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            m_requests.append(request);
            respond(socket);
        }
    }

    void respond(QTcpSocket* socket)
    {
        // The 1 x 1 transparent GIF a pixel collector answers with.
        static const QByteArray gif = QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");
        switch (m_answer) {
        case Answer::Ok:
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\nContent-Length: "
                          + QByteArray::number(gif.size()) + "\r\n\r\n" + gif);
            break;
        case Answer::ServerError:
            socket->write("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n");
            break;
        case Answer::Silent:
            break;
        }
    }

    QTcpServer m_server;
    bool m_listening = false;
    Answer m_answer = Answer::Ok;
    QList<Request> m_requests;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

class FakeOsInfo : public OsInfoService {
public:
    QString versionText() const override { return QStringLiteral("Test OS 1.0\r\nInjected: yes"); }
    QString osName() const override { return QStringLiteral("TestOS"); }
    QString hardwareAddress() const override { return QStringLiteral("00:11:22:33:44:55"); }
};

QueryItems queryOf(const QString& encodedUrl)
{
    const QUrl url = QUrl::fromEncoded(encodedUrl.toLatin1(), QUrl::StrictMode);
    return QUrlQuery(url.query(QUrl::FullyEncoded)).queryItems(QUrl::FullyDecoded);
}

QueryItems queryOfTarget(const QByteArray& target)
{
    return queryOf(QStringLiteral("http://127.0.0.1") + QString::fromLatin1(target));
}

QStringList keysOf(const QueryItems& items)
{
    QStringList keys;
    for (const auto& item : items)
        keys << item.first;
    return keys;
}

QString valueOf(const QueryItems& items, const QString& key)
{
    for (const auto& item : items) {
        if (item.first == key)
            return item.second;
    }
    return QStringLiteral("<missing>");
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(contents) == contents.size();
}

// The requests of a state file, or an error text when it is no whole document.
QStringList requestsInStateFile(const QString& path, QString* error)
{
    QStringList requests;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open");
        return requests;
    }
    QXmlStreamReader xml(&file);
    bool sawRoot = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("trackerstate"))
            sawRoot = true;
        if (xml.isStartElement() && xml.name() == QLatin1String("request"))
            requests << xml.readElementText();
    }
    if (xml.hasError())
        *error = xml.errorString();
    else if (!sawRoot)
        *error = QStringLiteral("no root element");
    return requests;
}

QString stateFile(const QString& userId, const QString& firstVisit, const QString& lastVisit, const QString& visits,
                  const QStringList& requests, const QString& version = QStringLiteral("1.0"))
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE gatrackerstate>\n"
                                 "<trackerstate version=\"%1\">\n"
                                 "    <userid>%2</userid>\n    <firstVisit>%3</firstVisit>\n"
                                 "    <lastVisit>%4</lastVisit>\n    <numberOfVisits>%5</numberOfVisits>\n")
                      .arg(version, userId.toHtmlEscaped(), firstVisit.toHtmlEscaped(), lastVisit.toHtmlEscaped(),
                           visits.toHtmlEscaped());
    if (requests.isEmpty()) {
        xml += QStringLiteral("    <requests/>\n");
    } else {
        xml += QStringLiteral("    <requests>\n");
        for (const QString& request : requests)
            xml += QStringLiteral("        <request>%1</request>\n").arg(request.toHtmlEscaped());
        xml += QStringLiteral("    </requests>\n");
    }
    return xml + QStringLiteral("</trackerstate>\n");
}

} // namespace

// The usage tracker: exact requests, the state file and its round trip, the
// tracking switch, the sending thread against a local collector, and many
// threads recording at once.
class AnalyticsTrackerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void eventTextEscapesProtocolCharacters_data();
    void eventTextEscapesProtocolCharacters();
    void userIdFromDigest_data();
    void userIdFromDigest();
    void userAgentHasNoControlCharacters();

    void eventRequestHasExactParameters();
    void pageRequestHasExactParameters();
    void hostileTextsCannotChangeTheQuery();
    void stateFileIsWrittenByteForByte();
    void stateSurvivesARestart();
    void incompatibleStateFileIsIgnoredAndOverwritten();
    void brokenStateFilesLeaveDefaults_data();
    void brokenStateFilesLeaveDefaults();
    void foreignRequestsInStateFileAreNeverSent();
    void stateFileThatIsAPipeDoesNotBlock();
    void pendingListIsBounded();
    void defaultConstructionUsesDataFolderAndBuildCollector();

    void trackingOffRecordsWritesAndStartsNothing();
    void switchingTrackingOnIsRecorded();

    void sendsPendingRequestsInOrderThenWaits();
    void failedRepliesAreDroppedWithoutRetry();
    void unreachableCollectorEmptiesTheQueue();
    void reservedInvalidCollectorIsNeverResolved();
    void trackingSwitchedOffHoldsSending();
    void unwritableStateFileKeepsRequestsInMemory();
    void shutdownDuringARequestKeepsItForTheNextRun();
    void concurrentEventsAreNeitherLostNorDuplicated();
    void concurrentEventsWithoutSendingAreAllSaved();

private:
    std::unique_ptr<AnalyticsTracker> makeTracker(const QUrl& collector = QUrl(QStringLiteral("http://127.0.0.1:9/")));
    QString statePath() const { return m_dir->filePath(QStringLiteral("GA_Tracker.xml")); }

    std::unique_ptr<QTemporaryDir> m_dir;
    FakeOsInfo m_osInfo;
};

void AnalyticsTrackerTest::initTestCase()
{
    OsInfoService::setInstance(&m_osInfo);
}

void AnalyticsTrackerTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    UserSettings::instance().setTrackingEnabled(true);
}

void AnalyticsTrackerTest::cleanup()
{
    AnalyticsTracker::setInstance(nullptr);
    UserSettings::instance().setTrackingEnabled(true);
}

std::unique_ptr<AnalyticsTracker> AnalyticsTrackerTest::makeTracker(const QUrl& collector)
{
    auto tracker = std::make_unique<AnalyticsTracker>(QStringLiteral("UA-40217386-07"), collector, statePath());
    tracker->setSendInterval(100);
    return tracker;
}

void AnalyticsTrackerTest::eventTextEscapesProtocolCharacters_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("export") << "model" << "export" << "vm3" << 1 << "5(model*export*vm3)(1)";
    QTest::newRow("empty label") << "model" << "open_ext" << "" << 1 << "5(model*open_ext*)(1)";
    QTest::newRow("warning count") << "model" << "warning" << "2001" << 17 << "5(model*warning*2001)(17)";
    QTest::newRow("negative") << "a" << "b" << "c" << -3 << "5(a*b*c)(-3)";
    // The version label holds a ")" that would end the group early.
    QTest::newRow("version label") << "usage" << "version" << "1.7(521) 2016-09-21" << 1
                                   << "5(usage*version*1.7(521'1 2016-09-21)(1)";
    QTest::newRow("all escapes") << "x*y" << "it's" << "!)" << 0 << "5(x'2y*it'0s*'3'1)(0)";
}

void AnalyticsTrackerTest::eventTextEscapesProtocolCharacters()
{
    QFETCH(QString, category);
    QFETCH(QString, action);
    QFETCH(QString, label);
    QFETCH(int, value);
    QFETCH(QString, expected);
    QCOMPARE(AnalyticsTracker::eventText(category, action, label, value), expected);
}

void AnalyticsTrackerTest::userIdFromDigest_data()
{
    QTest::addColumn<QByteArray>("digest");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one") << QByteArray::fromHex("01000000") << "1";
    QTest::newRow("minus one") << QByteArray::fromHex("ffffffff") << "1";
    QTest::newRow("largest") << QByteArray::fromHex("ffffff7f") << "2147483647";
    // Its absolute value does not fit in 32 bits.
    QTest::newRow("smallest") << QByteArray::fromHex("00000080") << "2147483648";
    QTest::newRow("little endian") << QByteArray::fromHex("d41d8cd98f00b204e9800998ecf8427e") << "645128748";
    QTest::newRow("too short") << QByteArray::fromHex("0102") << "0";
}

void AnalyticsTrackerTest::userIdFromDigest()
{
    QFETCH(QByteArray, digest);
    QFETCH(QString, expected);
    QCOMPARE(AnalyticsTracker::userIdFromDigest(digest), expected);
    QCOMPARE(AnalyticsTracker::userIdFromMachineId(QString()), QStringLiteral("645128748"));
    QCOMPARE(AnalyticsTracker::userIdFromMachineId(QStringLiteral("00:11:22:33:44:55")), QStringLiteral("1752461386"));
}

void AnalyticsTrackerTest::userAgentHasNoControlCharacters()
{
    QCOMPARE(AnalyticsTracker::composeUserAgent(QStringLiteral("Windows"), QStringLiteral("Microsoft Windows 7"),
                                                QStringLiteral("en-US")),
             QStringLiteral("AnalyticsTracker/1.0 (Windows; U; Microsoft Windows 7; en-US)"));
    QCOMPARE(AnalyticsTracker::composeUserAgent(QStringLiteral("A\nB"), QStringLiteral("C\r\nSet-Cookie: x"),
                                                QStringLiteral("de-DE")),
             QStringLiteral("AnalyticsTracker/1.0 (A B; U; C  Set-Cookie: x; de-DE)"));
}

void AnalyticsTrackerTest::eventRequestHasExactParameters()
{
    auto tracker = makeTracker(QUrl(QStringLiteral("http://127.0.0.1:8123/collect?x=1#frag")));
    QCOMPARE(tracker->userId(), QStringLiteral("1752461386"));
    QCOMPARE(tracker->numberOfVisits(), 1);
    tracker->trackEvent(QStringLiteral("model"), QStringLiteral("export"), QStringLiteral("vm3"), 1);

    const QStringList pending = tracker->pendingRequests();
    QCOMPARE(pending.size(), 1);
    QVERIFY2(pending[0].startsWith(QStringLiteral("http://127.0.0.1:8123/__utm.gif?utmt=event&utme=5(model*export*vm3)(1)&")),
             qPrintable(pending[0]));
    const QueryItems items = queryOf(pending[0]);
    QCOMPARE(keysOf(items), QStringList({"utmt", "utme", "utmac", "utmcc", "utmcs", "utmn", "utmsc", "utmsr", "utmul",
                                         "utmwv"}));
    QCOMPARE(valueOf(items, "utmt"), QStringLiteral("event"));
    QCOMPARE(valueOf(items, "utme"), QStringLiteral("5(model*export*vm3)(1)"));
    QCOMPARE(valueOf(items, "utmac"), QStringLiteral("UA-40217386-07"));
    const QString now = tracker->currentVisit();
    QCOMPARE(valueOf(items, "utmcc"), QStringLiteral("__utma=999.1752461386.%1.%1.%1.1").arg(now));
    QCOMPARE(valueOf(items, "utmcs"), QStringLiteral("UTF-8"));
    bool numeric = false;
    QVERIFY(valueOf(items, "utmn").toLongLong(&numeric) >= 0 && numeric);
    const QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    QCOMPARE(valueOf(items, "utmsc"), QStringLiteral("%1-bit").arg(screen->depth()));
    QCOMPARE(valueOf(items, "utmsr"), QStringLiteral("%1x%2").arg(screen->size().width()).arg(screen->size().height()));
    QCOMPARE(valueOf(items, "utmul"), QLocale::system().name().replace('_', '-'));
    QVERIFY(!valueOf(items, "utmul").contains('_'));
    QCOMPARE(valueOf(items, "utmwv"), QStringLiteral("4.3"));

    // A fresh random number per request.
    tracker->trackEvent(QStringLiteral("model"), QStringLiteral("export"), QStringLiteral("vm3"), 1);
    tracker->trackEvent(QStringLiteral("model"), QStringLiteral("export"), QStringLiteral("vm3"), 1);
    const QStringList three = tracker->pendingRequests();
    QCOMPARE(QSet<QString>(three.begin(), three.end()).size(), 3);
}

void AnalyticsTrackerTest::pageRequestHasExactParameters()
{
    auto tracker = makeTracker();
    tracker->pageView(QStringLiteral("AppStart"));
    const QStringList pending = tracker->pendingRequests();
    QCOMPARE(pending.size(), 1);
    const QueryItems items = queryOf(pending[0]);
    QCOMPARE(keysOf(items), QStringList({"utmp", "utmac", "utmcc", "utmcs", "utmn", "utmsc", "utmsr", "utmul", "utmwv"}));
    QCOMPARE(valueOf(items, "utmp"), QStringLiteral("AppStart"));
}

void AnalyticsTrackerTest::hostileTextsCannotChangeTheQuery()
{
    auto tracker = makeTracker();
    const QString page = QStringLiteral("a&utmac=evil=1+2#frag%20 \u00e9\u4e2d");
    const QString label = QStringLiteral("x&y=z+%41#");
    tracker->pageView(page);
    tracker->trackEvent(QStringLiteral("model"), QStringLiteral("open_ext"), label, 1);
    const QStringList pending = tracker->pendingRequests();
    QCOMPARE(pending.size(), 2);
    for (const QString& request : pending) {
        QVERIFY2(!request.contains('#') && !request.contains(' '), qPrintable(request));
        const QUrl url = QUrl::fromEncoded(request.toLatin1(), QUrl::StrictMode);
        QVERIFY(url.isValid());
        QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(url.path(), QStringLiteral("/__utm.gif"));
    }
    const QueryItems pageItems = queryOf(pending[0]);
    QCOMPARE(pageItems.size(), 9);
    QCOMPARE(valueOf(pageItems, "utmp"), page);
    QCOMPARE(valueOf(pageItems, "utmac"), QStringLiteral("UA-40217386-07"));
    const QueryItems eventItems = queryOf(pending[1]);
    QCOMPARE(eventItems.size(), 10);
    QCOMPARE(valueOf(eventItems, "utme"), QStringLiteral("5(model*open_ext*%1)(1)").arg(label));
}

void AnalyticsTrackerTest::stateFileIsWrittenByteForByte()
{
    auto tracker = makeTracker();
    QVERIFY(!QFile::exists(statePath()));
    tracker->trackEvent(QStringLiteral("model"), QStringLiteral("export"), QStringLiteral("vm3"), 1);
    tracker->pageView(QStringLiteral("AppStart"));
    const QString expected = stateFile(tracker->userId(), tracker->firstVisit(), tracker->currentVisit(),
                                       QStringLiteral("1"), tracker->pendingRequests());
    QCOMPARE(QString::fromUtf8(readAll(statePath())), expected);
    // The "&" of the query is escaped in the XML text.
    QVERIFY(readAll(statePath()).contains("&amp;utmac=UA-40217386-07"));
    // No temporary file is left beside it.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList({"GA_Tracker.xml"}));
}

void AnalyticsTrackerTest::stateSurvivesARestart()
{
    QString userId;
    QString firstVisit;
    QString currentVisit;
    QStringList pending;
    {
        auto first = makeTracker();
        first->trackEvent(QStringLiteral("usage"), QStringLiteral("app_starts"), QStringLiteral("default"), 1);
        first->trackEvent(QStringLiteral("usage"), QStringLiteral("version"), QStringLiteral("1.7(521) 2016-09-21"), 1);
        first->pageView(QStringLiteral("AppStart"));
        userId = first->userId();
        firstVisit = first->firstVisit();
        currentVisit = first->currentVisit();
        pending = first->pendingRequests();
    }
    // A state written by an earlier version of this machine's history.
    QByteArray contents = readAll(statePath());
    contents.replace("<firstVisit>" + firstVisit.toLatin1() + "</firstVisit>", "<firstVisit>1400000000</firstVisit>");
    contents.replace("<lastVisit>" + currentVisit.toLatin1() + "</lastVisit>", "<lastVisit>1500000000</lastVisit>");
    contents.replace("<userid>" + userId.toLatin1() + "</userid>", "<userid>4242</userid>");
    contents.replace("<numberOfVisits>1</numberOfVisits>", "<numberOfVisits>41</numberOfVisits>");
    QVERIFY(writeFile(statePath(), contents));

    auto second = makeTracker();
    QCOMPARE(second->userId(), QStringLiteral("4242"));
    QCOMPARE(second->firstVisit(), QStringLiteral("1400000000"));
    QCOMPARE(second->previousVisit(), QStringLiteral("1500000000"));
    QVERIFY(second->currentVisit().toLongLong() >= currentVisit.toLongLong());
    QCOMPARE(second->numberOfVisits(), 42);
    QCOMPARE(second->pendingRequests(), pending);

    second->trackEvent(QStringLiteral("model"), QStringLiteral("export"), QStringLiteral("vm3"), 1);
    const QString utma = valueOf(queryOf(second->pendingRequests().last()), "utmcc");
    QCOMPARE(utma, QStringLiteral("__utma=999.4242.1400000000.1500000000.%1.42").arg(second->currentVisit()));
    QString error;
    QCOMPARE(requestsInStateFile(statePath(), &error).size(), 4);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void AnalyticsTrackerTest::incompatibleStateFileIsIgnoredAndOverwritten()
{
    const QString old = QStringLiteral("http://127.0.0.1:9/__utm.gif?utmp=Old");
    QVERIFY(writeFile(statePath(), stateFile("4242", "1400000000", "1500000000", "41", {old}, "2.0").toUtf8()));
    auto tracker = makeTracker();
    QCOMPARE(tracker->userId(), QStringLiteral("1752461386"));
    QCOMPARE(tracker->numberOfVisits(), 1);
    QCOMPARE(tracker->firstVisit(), tracker->currentVisit());
    QVERIFY(tracker->pendingRequests().isEmpty());

    tracker->pageView(QStringLiteral("AppStart"));
    const QByteArray rewritten = readAll(statePath());
    QVERIFY(rewritten.contains("<trackerstate version=\"1.0\">"));
    QVERIFY(!rewritten.contains("utmp=Old"));
    QVERIFY(!rewritten.contains("4242"));
}

void AnalyticsTrackerTest::brokenStateFilesLeaveDefaults_data()
{
    const QString request = QStringLiteral("http://127.0.0.1:9/__utm.gif?utmp=Kept");
    const QByteArray whole = stateFile("4242", "1400000000", "1500000000", "41", {request}).toUtf8();
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("userId");
    QTest::addColumn<int>("visits");
    QTest::addColumn<int>("pending");
    QTest::newRow("empty file") << QByteArray() << "1752461386" << 1 << 0;
    QTest::newRow("truncated") << whole.left(whole.size() - 40) << "1752461386" << 1 << 0;
    QTest::newRow("binary") << QByteArray(300, '\x01') << "1752461386" << 1 << 0;
    QTest::newRow("other root") << QByteArray("<?xml version=\"1.0\"?><html version=\"1.0\"/>") << "1752461386" << 1 << 0;
    QTest::newRow("no version") << QByteArray("<trackerstate><userid>4242</userid></trackerstate>") << "1752461386" << 1
                                << 0;
    QTest::newRow("whole") << whole << "4242" << 42 << 1;
    QTest::newRow("visits at the limit")
        << stateFile("4242", "1", "2", "2147483647", {}).toUtf8() << "4242" << 2147483647 << 0;
    QTest::newRow("visits overflowing") << stateFile("4242", "1", "2", "99999999999999", {}).toUtf8() << "4242" << 1 << 0;
    QTest::newRow("negative visits") << stateFile("4242", "1", "2", "-5", {}).toUtf8() << "4242" << 1 << 0;
    QTest::newRow("user id not a number") << stateFile("12<b>", "1", "2", "3", {}).toUtf8() << "1752461386" << 4 << 0;
    QTest::newRow("user id too long") << stateFile("12345678901234567", "1", "2", "3", {}).toUtf8() << "1752461386"
                                      << 4 << 0;
    QTest::newRow("entity bomb") << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE t [<!ENTITY a \"aaaaaaaaaa\">"
                                               "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                                               "<trackerstate version=\"1.0\"><userid>&b;&b;&b;</userid>"
                                               "</trackerstate>")
                                 << "1752461386" << 1 << 0;
}

void AnalyticsTrackerTest::brokenStateFilesLeaveDefaults()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, userId);
    QFETCH(int, visits);
    QFETCH(int, pending);
    QVERIFY(writeFile(statePath(), contents));
    auto tracker = makeTracker();
    QCOMPARE(tracker->userId(), userId);
    QCOMPARE(tracker->numberOfVisits(), visits);
    QCOMPARE(tracker->pendingRequests().size(), pending);
    // Reading never rewrites the file.
    QCOMPARE(readAll(statePath()), contents);
}

void AnalyticsTrackerTest::foreignRequestsInStateFileAreNeverSent()
{
    const QStringList requests = {
        QStringLiteral("http://127.0.0.1:9/__utm.gif?utmp=Ours"),
        QStringLiteral("http://evil.example/__utm.gif?utmp=x"),
        QStringLiteral("file:///etc/passwd"),
        QStringLiteral("http://127.0.0.1:9/admin?delete=all"),
        QStringLiteral("http://127.0.0.1:10/__utm.gif?utmp=otherport"),
        QStringLiteral("http://user:secret@127.0.0.1:9/__utm.gif?utmp=x"),
        QStringLiteral("not a url at all"),
        QStringLiteral("http://127.0.0.1:9/__utm.gif?utmp=AlsoOurs"),
    };
    QVERIFY(writeFile(statePath(), stateFile("4242", "1", "2", "3", requests).toUtf8()));
    auto tracker = makeTracker();
    QCOMPARE(tracker->pendingRequests(), QStringList({requests.first(), requests.last()}));
}

void AnalyticsTrackerTest::stateFileThatIsAPipeDoesNotBlock()
{
    QCOMPARE(::mkfifo(QFile::encodeName(statePath()).constData(), 0600), 0);
    QElapsedTimer clock;
    clock.start();
    auto tracker = makeTracker();
    QVERIFY(clock.elapsed() < 5000);
    QCOMPARE(tracker->numberOfVisits(), 1);
    QVERIFY(tracker->pendingRequests().isEmpty());
}

void AnalyticsTrackerTest::pendingListIsBounded()
{
    auto tracker = makeTracker();
    const int limit = AnalyticsTracker::kMaxPendingRequests;
    for (int i = 0; i < limit + 3; ++i)
        tracker->trackEvent(QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("l"), i);
    const QStringList pending = tracker->pendingRequests();
    QCOMPARE(pending.size(), limit);
    // The oldest gave way.
    QCOMPARE(valueOf(queryOf(pending.first()), "utme"), QStringLiteral("5(c*a*l)(3)"));
    QCOMPARE(valueOf(queryOf(pending.last()), "utme"), QStringLiteral("5(c*a*l)(%1)").arg(limit + 2));
    QString error;
    QCOMPARE(requestsInStateFile(statePath(), &error), pending);
}

void AnalyticsTrackerTest::defaultConstructionUsesDataFolderAndBuildCollector()
{
    // Started from a folder the user owns, the tracker still keeps its state
    // in its own data folder and leaves the current folder alone.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    {
        AnalyticsTracker tracker(QStringLiteral("UA-40217386-07"));
        const QString expected = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/Velmora3dEncoder/GA_Tracker.xml");
        QCOMPARE(tracker.stateFilePath(), expected);
        const QUrl configured(QStringLiteral(VELMORA_ANALYTICS_URL));
        QCOMPARE(tracker.collectorUrl().host(), configured.host());
        QCOMPARE(tracker.collectorUrl().scheme(), configured.scheme());
        QCOMPARE(tracker.collectorUrl().path(), QStringLiteral("/__utm.gif"));
        tracker.pageView(QStringLiteral("AppStart"));
        QVERIFY(QFile::exists(expected));
        QVERIFY(!QFile::exists(QDir(m_dir->path()).filePath(QStringLiteral("GA_Tracker.xml"))));
        // The sending thread is never started here: the default collector is
        // not a local one.
    }
    QVERIFY(QDir::setCurrent(previous));
}

void AnalyticsTrackerTest::trackingOffRecordsWritesAndStartsNothing()
{
    LocalCollector collector;
    QVERIFY(collector.isListening());
    const QString old = QStringLiteral("http://127.0.0.1:%1/__utm.gif?utmp=Old").arg(collector.url().port());
    const QByteArray existing = stateFile("4242", "1", "2", "3", {old}).toUtf8();
    QVERIFY(writeFile(statePath(), existing));
    UserSettings::instance().setTrackingEnabled(false);
    auto tracker = makeTracker(collector.url());
    // Loading is allowed; it is what the user recorded while tracking was on.
    QCOMPARE(tracker->pendingRequests().size(), 1);
    tracker->pageView(QStringLiteral("AppStart"));
    tracker->trackEvent(QStringLiteral("model"), QStringLiteral("export"), QStringLiteral("vm3"), 1);
    tracker->startSending();
    QVERIFY(!tracker->isSending());
    QTest::qWait(400);
    QCOMPARE(tracker->pendingRequests().size(), 1);
    QCOMPARE(collector.count(), 0);
    tracker.reset();
    QCOMPARE(readAll(statePath()), existing);

    // Without a state file, none appears.
    QVERIFY(QFile::remove(statePath()));
    tracker = makeTracker(collector.url());
    tracker->trackEvent(QStringLiteral("model"), QStringLiteral("export"), QStringLiteral("vm3"), 1);
    QVERIFY(!QFile::exists(statePath()));
}

void AnalyticsTrackerTest::switchingTrackingOnIsRecorded()
{
    auto tracker = makeTracker();
    AnalyticsTracker::setInstance(tracker.get());
    QCOMPARE(AnalyticsTracker::instance(), tracker.get());
    UserSettings::instance().setTrackingEnabled(false);
    QVERIFY(tracker->pendingRequests().isEmpty());
    UserSettings::instance().setTrackingEnabled(true);
    const QStringList pending = tracker->pendingRequests();
    QCOMPARE(pending.size(), 1);
    QCOMPARE(valueOf(queryOf(pending[0]), "utme"), QStringLiteral("5(model*tracking*switched_on)(1)"));

    // A tracker that goes away leaves no dangling registration.
    tracker.reset();
    QCOMPARE(AnalyticsTracker::instance(), nullptr);
    UserSettings::instance().setTrackingEnabled(true);
}

void AnalyticsTrackerTest::sendsPendingRequestsInOrderThenWaits()
{
    LocalCollector collector;
    QVERIFY(collector.isListening());
    auto tracker = makeTracker(collector.url());
    tracker->pageView(QStringLiteral("AppStart"));
    tracker->trackEvent(QStringLiteral("usage"), QStringLiteral("app_starts"), QStringLiteral("default"), 1);
    tracker->trackEvent(QStringLiteral("model"), QStringLiteral("export"), QStringLiteral("vm3"), 1);
    const QStringList queued = tracker->pendingRequests();
    tracker->startSending();
    tracker->startSending(); // a second start changes nothing
    QVERIFY(tracker->isSending());

    QTRY_COMPARE_WITH_TIMEOUT(collector.count(), 3, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(tracker->pendingRequests().isEmpty(), 10000);
    for (int i = 0; i < 3; ++i) {
        const LocalCollector::Request& request = collector.requests()[i];
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(QStringLiteral("http://127.0.0.1:%1").arg(collector.url().port()) + QString::fromLatin1(request.target),
                 queued[i]);
        QCOMPARE(request.headers.value("user-agent"),
                 QStringLiteral("AnalyticsTracker/1.0 (TestOS; U; Test OS 1.0  Injected: yes; %1)")
                     .arg(tracker->language())
                     .toUtf8());
        QVERIFY(!request.headers.contains("injected"));
    }
    QString error;
    QTRY_VERIFY_WITH_TIMEOUT(requestsInStateFile(statePath(), &error).isEmpty(), 5000);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // Later events go out with the next timer tick.
    tracker->trackEvent(QStringLiteral("model"), QStringLiteral("num_vertices"), QStringLiteral("1k-10k"), 1);
    QTRY_COMPARE_WITH_TIMEOUT(collector.count(), 4, 10000);
    QCOMPARE(valueOf(queryOfTarget(collector.requests()[3].target), "utme"),
             QStringLiteral("5(model*num_vertices*1k-10k)(1)"));
    QTRY_VERIFY_WITH_TIMEOUT(tracker->pendingRequests().isEmpty(), 10000);
    QTest::qWait(300);
    QCOMPARE(collector.count(), 4);
}

void AnalyticsTrackerTest::failedRepliesAreDroppedWithoutRetry()
{
    LocalCollector collector;
    QVERIFY(collector.isListening());
    collector.setAnswer(LocalCollector::Answer::ServerError);
    auto tracker = makeTracker(collector.url());
    for (int i = 0; i < 3; ++i)
        tracker->trackEvent(QStringLiteral("model"), QStringLiteral("crashes"), QStringLiteral("importError"), i);
    tracker->startSending();
    QTRY_VERIFY_WITH_TIMEOUT(tracker->pendingRequests().isEmpty(), 10000);
    QTest::qWait(300);
    QCOMPARE(collector.count(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(valueOf(queryOfTarget(collector.requests()[i].target), "utme"),
                 QStringLiteral("5(model*crashes*importError)(%1)").arg(i));
}

void AnalyticsTrackerTest::unreachableCollectorEmptiesTheQueue()
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    auto tracker = makeTracker(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)));
    tracker->trackEvent(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), 1);
    tracker->trackEvent(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), 2);
    tracker->startSending();
    QTRY_VERIFY_WITH_TIMEOUT(tracker->pendingRequests().isEmpty(), 10000);
    QString error;
    QTRY_VERIFY_WITH_TIMEOUT(requestsInStateFile(statePath(), &error).isEmpty(), 5000);
}

void AnalyticsTrackerTest::reservedInvalidCollectorIsNeverResolved()
{
    // The build's default collector lies on the reserved ".invalid" domain:
    // its requests fail at once, as an unreachable collector's would.
    auto tracker = makeTracker(QUrl(QStringLiteral("http://collector.velmora.INVALID/collect")));
    tracker->trackEvent(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), 1);
    tracker->pageView(QStringLiteral("AppStart"));
    tracker->startSending();
    QTRY_VERIFY_WITH_TIMEOUT(tracker->pendingRequests().isEmpty(), 5000);
}

void AnalyticsTrackerTest::trackingSwitchedOffHoldsSending()
{
    LocalCollector collector;
    QVERIFY(collector.isListening());
    auto tracker = makeTracker(collector.url());
    tracker->startSending();
    tracker->trackEvent(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), 1);
    QTRY_COMPARE_WITH_TIMEOUT(collector.count(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(tracker->pendingRequests().isEmpty(), 10000);

    // Recorded, then switched off before the timer woke the sender: held back.
    tracker->trackEvent(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), 2);
    UserSettings::instance().setTrackingEnabled(false);
    QTest::qWait(500);
    QCOMPARE(collector.count(), 1);
    QCOMPARE(tracker->pendingRequests().size(), 1);

    UserSettings::instance().setTrackingEnabled(true);
    QTRY_COMPARE_WITH_TIMEOUT(collector.count(), 2, 10000);
    QCOMPARE(valueOf(queryOfTarget(collector.requests()[1].target), "utme"), QStringLiteral("5(a*b*c)(2)"));
}

void AnalyticsTrackerTest::unwritableStateFileKeepsRequestsInMemory()
{
    // A folder where the state file should be: no one can replace it.
    QVERIFY(QDir().mkpath(statePath()));
    LocalCollector collector;
    QVERIFY(collector.isListening());
    auto tracker = makeTracker(collector.url());
    QTest::ignoreMessage(QtDebugMsg, "Writting tracker state failed.");
    tracker->trackEvent(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), 1);
    tracker->trackEvent(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), 2);
    QCOMPARE(tracker->pendingRequests().size(), 2);
    QVERIFY(QFileInfo(statePath()).isDir());
    tracker->startSending();
    QTRY_COMPARE_WITH_TIMEOUT(collector.count(), 2, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(tracker->pendingRequests().isEmpty(), 10000);
}

void AnalyticsTrackerTest::shutdownDuringARequestKeepsItForTheNextRun()
{
    LocalCollector collector;
    QVERIFY(collector.isListening());
    collector.setAnswer(LocalCollector::Answer::Silent);
    auto tracker = makeTracker(collector.url());
    tracker->trackEvent(QStringLiteral("model"), QStringLiteral("export"), QStringLiteral("vm3"), 1);
    const QStringList pending = tracker->pendingRequests();
    tracker->startSending();
    QTRY_COMPARE_WITH_TIMEOUT(collector.count(), 1, 10000);

    QElapsedTimer clock;
    clock.start();
    tracker.reset();
    QVERIFY2(clock.elapsed() < 5000, "the sending thread must not hold up the exit");

    auto next = makeTracker(collector.url());
    QCOMPARE(next->pendingRequests(), pending);
}

void AnalyticsTrackerTest::concurrentEventsAreNeitherLostNorDuplicated()
{
    LocalCollector collector;
    QVERIFY(collector.isListening());
    auto tracker = makeTracker(collector.url());
    tracker->startSending();

    const int threadCount = 8;
    const int eventsPerThread = 25;
    QAtomicInt stopReading(0);
    QAtomicInt tornReads(0);
    QAtomicInt wholeReads(0);
    // Reads the state file while it is being replaced: it must always be a
    // whole document.
    std::unique_ptr<QThread> reader(QThread::create([&] {
        while (!stopReading.loadAcquire()) {
            if (!QFile::exists(statePath()))
                continue;
            QString error;
            requestsInStateFile(statePath(), &error);
            if (error.isEmpty())
                wholeReads.fetchAndAddRelaxed(1);
            else if (error != QLatin1String("cannot open"))
                tornReads.fetchAndAddRelaxed(1);
        }
    }));
    reader->start();

    std::vector<std::unique_ptr<QThread>> producers;
    for (int t = 0; t < threadCount; ++t) {
        producers.emplace_back(QThread::create([&tracker, t] {
            for (int i = 0; i < eventsPerThread; ++i)
                tracker->trackEvent(QStringLiteral("model"), QStringLiteral("warning"),
                                    QStringLiteral("thread%1").arg(t), i);
        }));
    }
    for (auto& producer : producers)
        producer->start();
    for (auto& producer : producers)
        QVERIFY(producer->wait(30000));

    const int total = threadCount * eventsPerThread;
    QTRY_COMPARE_WITH_TIMEOUT(collector.count(), total, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(tracker->pendingRequests().isEmpty(), 10000);
    QTest::qWait(300);
    stopReading.storeRelease(1);
    QVERIFY(reader->wait(10000));
    QCOMPARE(collector.count(), total);
    QCOMPARE(tornReads.loadRelaxed(), 0);
    QVERIFY(wholeReads.loadRelaxed() > 0);

    // Each event exactly once, and each thread's events in the order recorded.
    QSet<QString> seen;
    QHash<QString, int> lastValue;
    for (const LocalCollector::Request& request : collector.requests()) {
        const QString utme = valueOf(queryOfTarget(request.target), "utme");
        QVERIFY2(!seen.contains(utme), qPrintable(utme));
        seen.insert(utme);
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^5\\(model\\*warning\\*(thread\\d)\\)\\((\\d+)\\)$")).match(utme);
        QVERIFY2(match.hasMatch(), qPrintable(utme));
        const int value = match.captured(2).toInt();
        QVERIFY(value > lastValue.value(match.captured(1), -1));
        lastValue[match.captured(1)] = value;
    }
    QCOMPARE(seen.size(), total);
    QString error;
    QVERIFY(requestsInStateFile(statePath(), &error).isEmpty());
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void AnalyticsTrackerTest::concurrentEventsWithoutSendingAreAllSaved()
{
    auto tracker = makeTracker();
    const int threadCount = 6;
    const int eventsPerThread = 30;
    std::vector<std::unique_ptr<QThread>> producers;
    for (int t = 0; t < threadCount; ++t) {
        producers.emplace_back(QThread::create([&tracker, t] {
            for (int i = 0; i < eventsPerThread; ++i) {
                if (i % 2)
                    tracker->pageView(QStringLiteral("page%1-%2").arg(t).arg(i));
                else
                    tracker->trackEvent(QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("t%1").arg(t), i);
            }
        }));
    }
    for (auto& producer : producers)
        producer->start();
    for (auto& producer : producers)
        QVERIFY(producer->wait(30000));

    const QStringList pending = tracker->pendingRequests();
    QCOMPARE(pending.size(), threadCount * eventsPerThread);
    QCOMPARE(QSet<QString>(pending.begin(), pending.end()).size(), pending.size());
    QString error;
    QCOMPARE(requestsInStateFile(statePath(), &error), pending);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // And a restart brings every one of them back.
    tracker.reset();
    auto next = makeTracker();
    QCOMPARE(next->pendingRequests(), pending);
}

QTEST_MAIN(AnalyticsTrackerTest)
#include "tst_analyticstracker.moc"
