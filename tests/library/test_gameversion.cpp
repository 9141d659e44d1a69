/*
 * Checks the functions that take game versions out of free text and turn them into labels,
 * comparison keys and folder names. They are fed text only, so the rows need no files or other
 * set-up. Parsing and keys work on numbers, while labels and folder names largely keep the
 * spelling they were given, and several rows show where the two differ. The last test calls four
 * of the functions from many threads at once and compares each result.
 */
#include "library/GameVersion.h"
#include "quilltest.h"

#include <QtConcurrent>

class TestGameVersion : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A value of -1 means absent. A valid version may lack only its build; text without a version
    // has -1 in all three fields.
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("build");
        QTest::newRow("label") << QStringLiteral("V1.4") << 1 << 4 << -1;
        QTest::newRow("lower v with build") << QStringLiteral("v2.0 (b295)") << 2 << 0 << 295;
        QTest::newRow("alpha") << QStringLiteral("Alpha 21.2 (b14)") << 21 << 2 << 14;
        // The leading 7 has no dot and minor number behind it, so the search moves on to V1.4.
        QTest::newRow("folder name, leading 7 skipped")
            << QStringLiteral("7 Days To Die V1.4 (b8)") << 1 << 4 << 8;
        // The third part is neither a build nor an obstacle: 1.4 is read and the rest ignored.
        QTest::newRow("three parts") << QStringLiteral("1.4.3") << 1 << 4 << -1;
        QTest::newRow("first version wins") << QStringLiteral("1.4 then 2.0") << 1 << 4 << -1;
        // Blanks around the build and a capital B are accepted.
        QTest::newRow("spaced build") << QStringLiteral("V 1.4( B8 )") << 1 << 4 << 8;
        QTest::newRow("leading zeros") << QStringLiteral("V01.04") << 1 << 4 << -1;
        QTest::newRow("log line") << QStringLiteral("INF Version: V 2.1 (b12) Compatibility") << 2
                                  << 1 << 12;
        // A version must not begin in the middle of a number: this gives 12.5 and not 2.5.
        QTest::newRow("not right after a digit") << QStringLiteral("x12.5") << 12 << 5 << -1;
        // The build is larger than a 32-bit int can hold (2147483647). It becomes 0, and the
        // version itself stays valid.
        QTest::newRow("huge build gives 0") << QStringLiteral("V1.4 (b99999999999)") << 1 << 4 << 0;
        QTest::newRow("no minor") << QStringLiteral("V1") << -1 << -1 << -1;
        QTest::newRow("no dot") << QStringLiteral("14") << -1 << -1 << -1;
        QTest::newRow("empty") << QString() << -1 << -1 << -1;
        // Too many digits void the whole match. It must not fall back to the last ten digits,
        // 2345678901, which would be a wrong major number.
        QTest::newRow("eleven-digit major") << QStringLiteral("V12345678901.4") << -1 << -1 << -1;
        // Likewise the minor number is not cut down to its first ten digits.
        QTest::newRow("eleven-digit minor") << QStringLiteral("1.12345678901") << -1 << -1 << -1;
        // These are decimal digits in Unicode, but only 0 to 9 are accepted.
        QTest::newRow("non-ASCII digits") << QStringLiteral("V١.٤") << -1 << -1 << -1;
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(int, build);
        const GameVersion v = parseGameVersion(text);
        QCOMPARE(v.major, major);
        QCOMPARE(v.minor, minor);
        QCOMPARE(v.build, build);
        // Validity needs no column of its own, since the rows with a version are exactly those
        // with a major number of 0 or more.
        QCOMPARE(v.isValid(), major >= 0);
        // The key is built from the parsed numbers without the build, so "V01.04" gives "1.4".
        // Text without a version gives an empty key.
        QCOMPARE(versionKey(text),
                 major >= 0 ? QStringLiteral("%1.%2").arg(major).arg(minor) : QString());
    }

    void normalize_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("expected");
        QTest::newRow("lower v") << QStringLiteral("v1.4") << QStringLiteral("V1.4");
        QTest::newRow("bare") << QStringLiteral("1.4") << QStringLiteral("V1.4");
        QTest::newRow("spaced") << QStringLiteral("  V 1.4 ") << QStringLiteral("V1.4");
        // A label keeps its digits as typed, unlike versionKey, which would give 1.40 here.
        QTest::newRow("leading zeros kept") << QStringLiteral("v01.40") << QStringLiteral("V01.40");
        // Only a plain major.minor, with or without V, is rewritten. Longer text is just trimmed,
        // which is why the next row gets no V either.
        QTest::newRow("build suffix stays")
            << QStringLiteral(" V1.4 (b8)") << QStringLiteral("V1.4 (b8)");
        QTest::newRow("three parts stay") << QStringLiteral("1.4.3") << QStringLiteral("1.4.3");
        QTest::newRow("text stays") << QStringLiteral("实验版 ") << QStringLiteral("实验版");
        QTest::newRow("blank") << QStringLiteral(" \t ") << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void normalize() {
        QFETCH(QString, label);
        QFETCH(QString, expected);
        QCOMPARE(normalizeVersionLabel(label), expected);
    }

    void suggest_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The part behind the game's name becomes the label; the 7 in the name is not mistaken for
        // a version.
        QTest::newRow("folder name")
            << QStringLiteral("7 Days To Die V1.4") << QStringLiteral("V1.4");
        QTest::newRow("compact, any case")
            << QStringLiteral("7daystodie1.4") << QStringLiteral("V1.4");
        // Text before the game's name and after the number is left out.
        QTest::newRow("inside a path")
            << QStringLiteral("D:/x/7 Days To DieV2.0 backup") << QStringLiteral("V2.0");
        QTest::newRow("bare number") << QStringLiteral(" 1.4 ") << QStringLiteral("V1.4");
        QTest::newRow("lower v") << QStringLiteral("v1.4") << QStringLiteral("V1.4");
        // With no number after the name there is nothing to pick, so the trimmed text itself is
        // suggested.
        QTest::newRow("no number")
            << QStringLiteral("7 Days To Die") << QStringLiteral("7 Days To Die");
        QTest::newRow("other text") << QStringLiteral(" Backup ") << QStringLiteral("Backup");
        // Stays without a V, just as normalizeVersionLabel leaves text with a build suffix alone.
        QTest::newRow("build suffix stays")
            << QStringLiteral("1.4 (b8)") << QStringLiteral("1.4 (b8)");
    }
    void suggest() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(suggestVersionLabel(text), expected);
    }

    void sameMajorMinor_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("same");
        QTest::newRow("build ignored")
            << QStringLiteral("V1.4") << QStringLiteral("1.4 (b8)") << true;
        QTest::newRow("leading zero") << QStringLiteral("V01.4") << QStringLiteral("v1.4") << true;
        // The numbers are compared, not their leading digits: 4 and 40 differ.
        QTest::newRow("minor differs")
            << QStringLiteral("V1.4") << QStringLiteral("V1.40") << false;
        QTest::newRow("major differs") << QStringLiteral("V1.4") << QStringLiteral("V2.4") << false;
        // Two texts without a version never match, even when they are equal.
        QTest::newRow("both empty") << QString() << QString() << false;
        QTest::newRow("one invalid") << QStringLiteral("V1.4") << QStringLiteral("Backup") << false;
    }
    void sameMajorMinor() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, same);
        // The leading :: is required, because inside the class this test's own name hides the
        // function under test.
        QCOMPARE(::sameMajorMinor(first, second), same);
        // The order of the arguments must not matter.
        QCOMPARE(::sameMajorMinor(second, first), same);
    }

    void snapshotFolder_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("expected");
        QTest::newRow("normal") << QStringLiteral("V1.4") << QStringLiteral("7 Days To DieV1.4");
        QTest::newRow("lower v") << QStringLiteral("v1.4") << QStringLiteral("7 Days To DieV1.4");
        QTest::newRow("bare") << QStringLiteral("1.4") << QStringLiteral("7 Days To DieV1.4");
        // One leading v in either case is replaced by a capital V. Text without it gets the V in
        // front, even before a word.
        QTest::newRow("no leading v")
            << QStringLiteral("Alpha 21.2") << QStringLiteral("7 Days To DieVAlpha 21.2");
        // The blank after the v stays, whereas normalizeVersionLabel turns "V 1.4" into "V1.4".
        QTest::newRow("text after v kept, spaces included")
            << QStringLiteral("v 2.0 experimental (b5)")
            << QStringLiteral("7 Days To DieV 2.0 experimental (b5)");
        // The name is one folder in the version root: nothing may lead out of it.
        QTest::newRow("separators replaced")
            << QStringLiteral("V1/../../x\\y") << QStringLiteral("7 Days To DieV1_.._.._x_y");
        // One underscore per character: the colon gives one, and the six characters after the 4
        // give six.
        QTest::newRow("reserved characters replaced")
            << QStringLiteral("V1:4*?\"<>|") << QStringLiteral("7 Days To DieV1_4______");
        // Windows drops dots and blanks at the end of a name. The last three characters here, dot,
        // blank and dot, become three underscores, while blanks inside the name stay.
        QTest::newRow("trailing dots and spaces replaced")
            << QStringLiteral("V 1.4 beta. .") << QStringLiteral("7 Days To DieV 1.4 beta___");
    }
    void snapshotFolder() {
        QFETCH(QString, label);
        QFETCH(QString, expected);
        QCOMPARE(snapshotFolderName(label), expected);
    }

    void usableFromManyThreads() {
        // The compiled expressions are shared; concurrent first use must be safe.
        QList<int> inputs;
        for (int i = 0; i < 2000; ++i)
            inputs.append(i);
        // Runs the function on pool threads, waits for all of them and returns the results in
        // input order, so keys[i] belongs to input i.
        const QList<QString> keys = QtConcurrent::blockingMapped(inputs, [](int i) {
            return versionKey(
                       QStringLiteral("7 Days To Die V%1.%2 (b%3)").arg(i % 7).arg(i).arg(i)) +
                   normalizeVersionLabel(QStringLiteral("v1.%1").arg(i)) +
                   suggestVersionLabel(QStringLiteral("x")) +
                   snapshotFolderName(QStringLiteral("V1.4"));
        });
        for (int i = 0; i < inputs.size(); ++i) {
            // For i = 9 the parts are 2.9 (9 % 7 is 2), V1.9, x and the folder name, giving
            // "2.9V1.9x7 Days To DieV1.4". The build number does not show up in the key.
            QCOMPARE(keys[i], QStringLiteral("%1.%2V1.%2x7 Days To DieV1.4").arg(i % 7).arg(i));
        }
    }
};

QUILL_TEST_MAIN_CORE(TestGameVersion)
#include "test_gameversion.moc"
