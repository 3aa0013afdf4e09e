// The tests run with a home of their own: everything the window program stores or caches, and
// every place Qt would write for it, lies in the test home, never in the account's own home.
#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include "platform/qt/FileDialogs.h"
#include "tests/ui/ScriptedPlatform.h"

class HomeTest : public QObject {
  Q_OBJECT

 private:
  const QString home_ = QStringLiteral(TUNELIFT_TEST_HOME);

  bool InTestHome(const QString& path) const {
    return path == home_ || path.startsWith(home_ + QLatin1Char('/'));
  }

 private slots:
  void homeIsTheTestHome() {
    QCOMPARE(QDir::homePath(), home_);
    // The account's own home, as the system has it, is another folder.
    const passwd* account = ::getpwuid(::getuid());
    QVERIFY(account != nullptr);
    QVERIFY(!InTestHome(QFile::decodeName(account->pw_dir)));
  }

  void everyWritablePlaceIsInTheTestHome_data() {
    QTest::addColumn<QStandardPaths::StandardLocation>("location");
    QTest::newRow("config") << QStandardPaths::ConfigLocation;
    QTest::newRow("generic config") << QStandardPaths::GenericConfigLocation;
    QTest::newRow("app data") << QStandardPaths::AppDataLocation;
    QTest::newRow("app local data") << QStandardPaths::AppLocalDataLocation;
    QTest::newRow("generic data") << QStandardPaths::GenericDataLocation;
    QTest::newRow("cache") << QStandardPaths::CacheLocation;
    QTest::newRow("generic cache") << QStandardPaths::GenericCacheLocation;
    QTest::newRow("app config") << QStandardPaths::AppConfigLocation;
  }
  void everyWritablePlaceIsInTheTestHome() {
    QFETCH(QStandardPaths::StandardLocation, location);
    const QString place = QStandardPaths::writableLocation(location);
    QVERIFY2(InTestHome(place), qPrintable(place));
  }

  // The one thing the program stores, the folder of the file last chosen, goes to the test home.
  void theStoredFolderGoesToTheTestHome() {
    const QSettings settings(QStringLiteral("Tunelift"), QStringLiteral("Tunelift"));
    QCOMPARE(settings.fileName(), home_ + QStringLiteral("/.config/Tunelift/Tunelift.conf"));
    tunelift::testing::ScriptedFileDialogs dialogs;
    dialogs.files = {QStringLiteral("/srv/archive/2009/party.flv")};
    QCOMPARE(tunelift::platform::qt::ShowOpenFileDialog(nullptr),
             QStringLiteral("/srv/archive/2009/party.flv"));
    QFile stored(settings.fileName());
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QVERIFY(stored.readAll().contains("/srv/archive/2009"));
  }
};

QTEST_MAIN(HomeTest)
#include "HomeTest.moc"
