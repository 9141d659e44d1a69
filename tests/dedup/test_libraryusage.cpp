// A usage scan's figures written into the library.

#include "dedup/LibraryUsage.h"
#include "quilltest.h"

class TestLibraryUsage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void apply() {
        VersionLibrary library;
        // The versions start with the same figures, 7 logical bytes, 3 files and 99 physical
        // bytes, so a later difference comes from applyUsageStats.
        const auto add = [&](const QString& id, bool exists) {
            VersionInfo v;
            v.id = id;
            v.path = "/v/" + id;
            v.exists = exists;
            v.logicalBytes = 7;
            v.fileCount = 3;
            v.physicalBytes = 99;
            library.versions.append(v);
        };
        add("measured", true);
        add("missing", false);   // keeps what the library had
        add("unmeasured", true); // present but not in the scan (for example cancelled)
        UsageStats stats;
        stats.totalLogicalBytes = 5000;
        stats.totalPhysicalBytes = 3000;
        stats.totalFileCount = 12;
        stats.logicalByVersion.insert("/v/measured", 4000);
        stats.physicalByVersion.insert("/v/measured", 2500);
        stats.filesByVersion.insert("/v/measured", 10);
        // This figure must be ignored because the version's exists flag is false; otherwise the 1
        // would replace the 7 checked below.
        stats.logicalByVersion.insert("/v/missing", 1);

        // The totals are the scan's own, not a sum over its versions: 5000 logical bytes, while
        // the version map holds 4000 and 1.
        const UsageTotals totals = applyUsageStats(stats, &library);
        QVERIFY(totals.valid);
        QCOMPARE(totals.logicalBytes, 5000);
        QCOMPARE(totals.physicalBytes, 3000);
        QCOMPARE(totals.fileCount, 12);
        const auto figures = [&](int i) {
            const VersionInfo& v = library.versions.at(i);
            return QList<qint64>{v.logicalBytes, v.fileCount, v.physicalBytes};
        };
        QCOMPARE(figures(0), (QList<qint64>{4000, 10, 2500}));
        QCOMPARE(figures(1), (QList<qint64>{7, 3, 99}));
        // With no scan entry, the physical size becomes -1 instead of keeping the old 99, while 7
        // and 3 stay.
        QCOMPARE(figures(2), (QList<qint64>{7, 3, -1}));
    }
};

QUILL_TEST_MAIN_CORE(TestLibraryUsage)
#include "test_libraryusage.moc"
