#include "ui/tools/MetadataManagerWindow.h"
#include "ui/tools/TimecodeText.h"

#include "MediaTestFiles.h"
#include "MetadataTestFiles.h"
#include "ModalAnswerer.h"
#include "OddRateTakes.h"
#include "WavBytes.h"
#include "core/ConfigManager.h"
#include "media/BwfMetadataReader.h"
#include "media/BwfMetadataWriter.h"
#include "support/ExternalTool.h"
#include "support/WidgetLegibility.h"
#include "support/GuiLatenessProbe.h"
#include "support/TempHome.h"

#include <QCheckBox>
#include <QDate>
#include <QFileInfo>
#include <QDialog>
#include <QFormLayout>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <deque>
#include <functional>

namespace {

const QString kDash = QString(QChar(0x2014));

// The window with its file dialog answered from a queue.
class TestWindow : public MetadataManagerWindow {
public:
    TestWindow() : MetadataManagerWindow(nullptr) {}
    std::deque<QStringList> dialogAnswers;
    QStringList startFolders;
    void clickAdd() { findButton("Add Files...")->click(); }
    void drop(const QList<QUrl>& urls) {
        QMimeData mime;
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(this, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent dropEvent(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(this, &dropEvent);
    }
    QPushButton* findButton(const QString& text) const {
        for (QPushButton* b : findChildren<QPushButton*>())
            if (b->text() == text) return b;
        return nullptr;
    }

protected:
    QStringList chooseFiles(const QString& startFolder) override {
        startFolders << startFolder;
        if (dialogAnswers.empty()) return {};
        QStringList answer = dialogAnswers.front();
        dialogAnswers.pop_front();
        return answer;
    }
};

// Waits until the window's background read or save has shown its results.
void settle(const MetadataManagerWindow& w) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isWorking(); }, 60000));
}

QTableWidget* fileTable(const QWidget& w) { return w.findChildren<QTableWidget*>().at(0); }
QTableWidget* trackTable(const QWidget& w) { return w.findChildren<QTableWidget*>().at(1); }

// The value widget of a form row, found by its label text.
QWidget* field(const QWidget& w, const QString& labelText) {
    for (QLabel* label : w.findChildren<QLabel*>()) {
        if (label->text() != labelText) continue;
        if (auto* form = qobject_cast<QFormLayout*>(label->parentWidget()->layout())) {
            int row = -1;
            QFormLayout::ItemRole role;
            form->getWidgetPosition(label, &row, &role);
            if (row >= 0) return form->itemAt(row, QFormLayout::FieldRole)->widget();
        }
    }
    return nullptr;
}
QString fieldText(const QWidget& w, const QString& labelText) {
    QWidget* f = field(w, labelText);
    if (auto* l = qobject_cast<QLabel*>(f)) return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(f)) return e->text();
    if (auto* t = qobject_cast<QTextEdit*>(f)) return t->toPlainText();
    if (auto* b = qobject_cast<QPushButton*>(f)) return b->text();
    return "<none>";
}
QCheckBox* box(const QWidget& w, const QString& labelText) { return qobject_cast<QCheckBox*>(field(w, labelText)); }
QLineEdit* edit(const QWidget& w, const QString& labelText) { return qobject_cast<QLineEdit*>(field(w, labelText)); }

void selectRows(QTableWidget* table, std::initializer_list<int> rows) {
    table->clearSelection();
    for (int row : rows)
        table->selectionModel()->select(table->model()->index(row, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

struct TakeSpec {
    const char* name;
    int channels;
    double fps;
    uint32_t spareIxmlBytes;
};

BwfFileWriter::BextChunk record(double fps, int channels) {
    BwfFileWriter::BextChunk r;
    r.originatorReference = "TVL0001";
    r.originationDate = "2026-01-02";
    r.originationTime = "03:04:05";
    r.timeReference = 1728024000;
    r.frameRate = fps;
    r.timestampSampleRate = 48000;
    r.scene = "12A";
    r.take = "3";
    r.tape = "R01";
    r.project = "SHOW";
    for (int c = 0; c < channels; ++c) r.trackNames.push_back("Trk" + std::to_string(c + 1));
    return r;
}

uint64_t audioHash(const std::vector<uint8_t>& bytes) {
    const ChunkSpan data = findChunkSpan(bytes, "data");
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = data.bodyOffset; i < bytes.size(); ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

std::string ixmlOf(const std::vector<uint8_t>& bytes) {
    const ChunkSpan span = findChunkSpan(bytes, "iXML");
    std::string doc(bytes.begin() + static_cast<std::ptrdiff_t>(span.bodyOffset),
                    bytes.begin() + static_cast<std::ptrdiff_t>(span.bodyOffset + span.size));
    return doc.substr(0, doc.find('\0'));
}

class MetadataManagerWindowTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir_.filePath(name); }
    QString makeTake(const QString& name, int channels, double fps, uint32_t spare = 512) {
        const std::string p = path(name).toStdString();
        EXPECT_TRUE(writeMetadataTake(p, record(fps, channels), 48000, channels, BwfFileWriter::Int24));
        EXPECT_TRUE(writeFileBytes(p, withSpareBytes(readFileBytes(p), "iXML", spare)));
        return path(name);
    }
    // `count` mono takes named <prefix>000.wav and on, added to the window
    // and all selected.
    QStringList addAllSelected(TestWindow& w, const QString& prefix, int count, int channels = 1) {
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths << makeTake(QString("%1%2.wav").arg(prefix).arg(i, 3, 10, QLatin1Char('0')), channels, 25);
        w.addFiles(paths);
        settle(w);
        fileTable(w)->selectAll();
        return paths;
    }
    TempHome home_;
    QTemporaryDir dir_;
};

// Accepts message boxes and leaves the progress dialogs to the work.
void acceptBoxes(QWidget* modal) {
    if (auto* b = qobject_cast<QMessageBox*>(modal)) b->accept();
}

}  // namespace

TEST(MetadataManagerFormatters, TableOfTexts) {
    struct Case { QString got, want; };
    const Case cases[] = {
        {MetadataManagerWindow::formatFileSize(1023), "1023.0 B"},
        {MetadataManagerWindow::formatFileSize(1024), "1.0 KB"},
        {MetadataManagerWindow::formatFileSize(1536), "1.5 KB"},
        {MetadataManagerWindow::formatFileSize(2ull << 30), "2.0 GB"},
        {MetadataManagerWindow::formatDuration(3599.9), "00:59:59"},
        {MetadataManagerWindow::formatDuration(0), kDash},
        {MetadataManagerWindow::formatDuration(100 * 3600.0), "100:00:00"},
        {MetadataManagerWindow::formatTimecode(25ull * 3600 * 48000, 48000, 25), "01:00:00:00"},
        {MetadataManagerWindow::formatTimecode(1728024000, 48000, 25), "10:00:00:12"},
        {MetadataManagerWindow::formatTimecode(48048ull * 3600 + 24048, 48048, 29.97), "01:00:00:15"},
        {MetadataManagerWindow::formatTimecode(0, 48000, 25), ""},
        {MetadataManagerWindow::formatFrameRate(29.97), "29.97"},
        {MetadataManagerWindow::formatFrameRate(23.976), "23.976"},
        {MetadataManagerWindow::formatFrameRate(25), "25"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(TimecodeText, ParseTable) {
    struct Case { const char* text; uint32_t rate; double fps; uint64_t want; };
    const Case cases[] = {
        {"10:00:00:12", 48000, 25, 1728023040},
        {"00:00:01:15", 48000, 29.97, 72024},
        {"00:00:00:30", 48000, 25, 57600},
        {"24:00:00:00", 48000, 25, 0},
        {"00:60:00:00", 48000, 25, 0},
        {"00:00:60:00", 48000, 25, 0},
        {"00:00:00:00", 48000, 25, 0},
        {"00:00:01:-1", 48000, 25, 0},
        {"00:00:01", 48000, 25, 0},
        {"aa:00:01:00", 48000, 25, 0},
        {"00:00:01:00", 0, 25, 0},
        {"00:00:01:00", 48000, 0, 0},
        {"", 48000, 25, 0},
        {"00:00:01:00", 48048, 25, 48048},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseTimecodeToSamples(c.text, c.rate, c.fps), c.want) << c.text << " " << c.fps;
    }
}

// What is typed reads back as typed: every frame of a day at every rate
// (numerically, as the text is built from these fields), and a text sample.
TEST(TimecodeText, EveryFrameOfADayRoundTrips) {
    for (double fps : {23.976, 24.0, 25.0, 29.97, 30.0}) {
        for (uint32_t rate : {48000u, 48048u}) {
            const int framesPerSecond = static_cast<int>(std::ceil(fps));
            int failures = 0;
            for (int second = 0; second < 86400 && failures < 3; ++second) {
                for (int frame = 0; frame < framesPerSecond; ++frame) {
                    const TimecodeFields typed{second / 3600, second % 3600 / 60, second % 60, frame};
                    const TimecodeFields back = timecodeFieldsOf(timecodeFieldsToSamples(typed, rate, fps), rate, fps);
                    if (back.hours != typed.hours || back.minutes != typed.minutes || back.seconds != typed.seconds ||
                        back.frames != typed.frames) {
                        ADD_FAILURE() << second << "s frame " << frame << " at " << fps << "/" << rate;
                        ++failures;
                    }
                }
            }
        }
    }
    struct Case { const char* text; uint32_t rate; double fps; };
    for (const Case& c : {Case{"10:00:00:05", 48000, 25}, Case{"00:00:01:15", 48000, 29.97},
                          Case{"23:59:59:23", 48048, 23.976}, Case{"12:34:56:29", 48048, 30}}) {
        EXPECT_EQ(samplesToTimecodeText(parseTimecodeToSamples(c.text, c.rate, c.fps), c.rate, c.fps), c.text);
    }
}

TEST_F(MetadataManagerWindowTest, AddsThroughDialogAndDropSkippingDuplicatesAndOtherFiles) {
    const QString a = makeTake("a.wav", 1, 25), b = makeTake("b.WAV", 2, 29.97);
    ASSERT_TRUE(writeFileBytes(path("c.txt").toStdString(), {1, 2, 3}));
    TestWindow w;
    ModalAnswerer answerer;
    w.dialogAnswers.push_back({a});
    w.clickAdd();
    settle(w);
    EXPECT_EQ(w.startFolders.value(0), QString());
    w.dialogAnswers.push_back({a});  // a duplicate
    w.clickAdd();
    settle(w);
    EXPECT_EQ(w.startFolders.value(1), dir_.path());
    EXPECT_EQ(QString::fromStdString(ConfigManager::getInstance()->getString("metadataManager.lastDir", "")), dir_.path());
    w.clickAdd();  // cancelled
    settle(w);
    w.drop({QUrl::fromLocalFile(path("c.txt")), QUrl::fromLocalFile(b), QUrl::fromLocalFile(a)});
    settle(w);
    QTableWidget* table = fileTable(w);
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 0)->text(), "a.wav");
    EXPECT_EQ(table->item(1, 0)->text(), "b.WAV");
    EXPECT_EQ(answerer.boxes().size(), 0);

    // One row in full.
    const QStringList row0 = [&] { QStringList l; for (int c = 0; c < 13; ++c) l << table->item(0, c)->text(); return l; }();
    EXPECT_EQ(row0.mid(2, 5), (QStringList{"MONO", "R01", "12A", "3", "10:00:00:12"}));
    EXPECT_EQ(row0[9], "No");
    EXPECT_EQ(row0[10], "48000 Hz");
    EXPECT_EQ(row0[11], "25 fps");
    EXPECT_EQ(table->item(1, 2)->text(), "POLY (2)");
    EXPECT_EQ(table->item(1, 11)->text(), "29.97 fps");
}

// Where the file dialog starts: the last folder added from, else the last
// recording's folder; a vanished folder falls back to its parent, and to
// the dialog's own default when that is gone too.
TEST_F(MetadataManagerWindowTest, FileDialogStartFolder) {
    const QString existing = dir_.path();
    struct Case { const char* name; std::string lastDir, lastRecording; QString expected; };
    const Case cases[] = {
        {"last dir", existing.toStdString(), "/nowhere", existing},
        {"last recording", "", existing.toStdString(), existing},
        {"vanished last dir", (existing + "/gone").toStdString(), "", existing},
        {"vanished with its parent", (existing + "/gone/deeper").toStdString(), "", QString()},
        {"nothing stored", "", "", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigManager::getInstance()->setString("metadataManager.lastDir", c.lastDir);
        ConfigManager::getInstance()->setString("lastRecording.folderPath", c.lastRecording);
        TestWindow w;
        w.clickAdd();
        settle(w);
        ASSERT_EQ(w.startFolders.size(), 1);
        EXPECT_EQ(w.startFolders[0], c.expected);
        EXPECT_EQ(ConfigManager::getInstance()->getString("metadataManager.lastDir", "?"), c.lastDir) << "cancelled: unchanged";
    }
}

TEST_F(MetadataManagerWindowTest, VanishedAndFifoFilesAreNamedAndSkipped) {
    const QString a = makeTake("a.wav", 1, 25);
    const QString fifo = path("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    TestWindow w;
    ModalAnswerer answerer;
    w.addFiles({path("gone.wav"), fifo, a});
    settle(w);
    EXPECT_EQ(fileTable(w)->rowCount(), 1);
    ASSERT_EQ(answerer.boxes().size(), 1);
    EXPECT_EQ(answerer.boxes()[0].title, "Error");
    EXPECT_TRUE(answerer.boxes()[0].text.contains("gone.wav"));
    EXPECT_TRUE(answerer.boxes()[0].text.contains("pipe.wav"));
}

TEST_F(MetadataManagerWindowTest, ShowsOneAndSeveralFilesAndRemovesRowsTwoAndFive) {
    TestWindow w;
    QStringList paths;
    for (int i = 0; i < 6; ++i) paths << makeTake(QString("t%1.wav").arg(i), i == 3 ? 2 : 1, i == 4 ? 29.97 : 25);
    w.addFiles(paths);
    settle(w);
    QTableWidget* table = fileTable(w);
    selectRows(table, {0});
    EXPECT_EQ(fieldText(w, "Current File:"), "t0.wav");
    EXPECT_EQ(fieldText(w, "Channels:"), "1");
    EXPECT_EQ(fieldText(w, "Scene:"), "12A");
    EXPECT_EQ(fieldText(w, "Take:"), "3");
    EXPECT_EQ(fieldText(w, "Project:"), "SHOW");
    EXPECT_EQ(fieldText(w, "Tape ID:"), "R01");
    EXPECT_EQ(fieldText(w, "Sample Rate:"), "48000 Hz");
    EXPECT_EQ(fieldText(w, "TC Sample Rate:"), "48000 Hz");
    EXPECT_EQ(fieldText(w, "Frame Rate:"), "25 fps");
    EXPECT_EQ(fieldText(w, "Timecode:"), "10:00:00:12");
    EXPECT_EQ(fieldText(w, "Samples Since Midnight:"), "1728024000");
    EXPECT_EQ(fieldText(w, "Bit Depth:"), "24 bit");
    EXPECT_TRUE(fieldText(w, "UserBits:").startsWith("$"));  // our writer stores user bits
    EXPECT_EQ(trackTable(w)->rowCount(), 1);
    EXPECT_EQ(trackTable(w)->item(0, 2)->text(), "Trk1");
    EXPECT_TRUE(edit(w, "Take:")->isEnabled());

    selectRows(table, {3, 4});
    EXPECT_EQ(fieldText(w, "Current File:"), "2 files selected");
    EXPECT_EQ(fieldText(w, "Channels:"), kDash);
    EXPECT_EQ(fieldText(w, "Scene:"), "12A");
    EXPECT_EQ(fieldText(w, "Take:"), kDash);
    EXPECT_FALSE(edit(w, "Take:")->isEnabled());
    EXPECT_EQ(fieldText(w, "Frame Rate:"), kDash);
    EXPECT_EQ(fieldText(w, "Sample Rate:"), "48000 Hz");
    EXPECT_EQ(fieldText(w, "Timecode:"), kDash);
    EXPECT_EQ(fieldText(w, "Length:"), kDash);
    EXPECT_EQ(trackTable(w)->rowCount(), 0);

    selectRows(table, {4, 1});  // rows 2 and 5, selected out of order
    w.findButton("Remove File")->click();
    ASSERT_EQ(table->rowCount(), 4);
    QStringList left;
    for (int r = 0; r < 4; ++r) left << table->item(r, 0)->text();
    EXPECT_EQ(left, (QStringList{"t0.wav", "t2.wav", "t3.wav", "t5.wav"}));

    w.show();
    w.hide();
    EXPECT_EQ(table->rowCount(), 4);
}

// Every column of both rows, and every panel field for each file alone and
// for the two together: values the files share, "—" where they differ.
TEST_F(MetadataManagerWindowTest, EveryColumnAndPanelForOneAndTwoFiles) {
    BwfFileWriter::BextChunk one = record(25, 1);
    one.note = "dolly";
    one.circled = true;
    BwfFileWriter::BextChunk two = record(29.97, 2);
    two.take = "4";
    two.note = "wide";
    two.timestampSampleRate = 48048;
    two.timeReference = 48048ull * 3600 + 24048;
    const QString a = path("A001.wav"), b = path("A002.wav");
    ASSERT_TRUE(writeMetadataTake(a.toStdString(), one, 48000, 1, BwfFileWriter::Int24));
    ASSERT_TRUE(writeMetadataTake(b.toStdString(), two, 48000, 2, BwfFileWriter::Int16));
    ASSERT_TRUE(writeFileBytes(a.toStdString(), withSpareBytes(readFileBytes(a.toStdString()), "iXML", 64)));
    BwfMetadata wild;
    wild.circled = true;
    wild.wildTrack = true;
    ASSERT_TRUE(BwfMetadataWriter::writeMetadata(a.toStdString(), wild));
    const BwfMetadata readA = BwfMetadataReader::readMetadata(a.toStdString());
    const BwfMetadata readB = BwfMetadataReader::readMetadata(b.toStdString());
    ASSERT_FALSE(readA.userBits.empty());
    ASSERT_NE(readA.userBits, readB.userBits);

    TestWindow w;
    w.addFiles({a, b});
    settle(w);
    QTableWidget* table = fileTable(w);
    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    const QStringList rowA = {"A001.wav", MetadataManagerWindow::formatFileSize(QFileInfo(a).size()), "MONO", "R01",
                              "12A", "3", "10:00:00:12", "00:00:00", today, "Yes", "48000 Hz", "25 fps", "dolly"};
    const QStringList rowB = {"A002.wav", MetadataManagerWindow::formatFileSize(QFileInfo(b).size()), "POLY (2)", "R01",
                              "12A", "4", "01:00:00:15", "00:00:00", today, "No", "48000 Hz", "29.97 fps", "wide"};
    for (int row = 0; row < 2; ++row) {
        QStringList cells;
        for (int column = 0; column < table->columnCount(); ++column) cells << table->item(row, column)->text();
        EXPECT_EQ(cells, row == 0 ? rowA : rowB);
    }

    struct Field { QString label, onlyA, onlyB, both; };
    const Field fields[] = {
        {"Current File:", "A001.wav", "A002.wav", "2 files selected"},
        {"Channels:", "1", "2", kDash},
        {"Scene:", "12A", "12A", "12A"},
        {"Take:", "3", "4", kDash},
        {"Project:", "SHOW", "SHOW", "SHOW"},
        {"Tape ID:", "R01", "R01", "R01"},
        {"Notes:", "dolly", "wide", kDash},
        {"Sample Rate:", "48000 Hz", "48000 Hz", "48000 Hz"},
        {"TC Sample Rate:", "48000 Hz", "48048 Hz", kDash},
        {"Frame Rate:", "25 fps", "29.97 fps", kDash},
        {"Timecode:", "10:00:00:12", "01:00:00:15", kDash},
        {"Length:", "00:00:00", "00:00:00", kDash},
        {"Samples Since Midnight:", "1728024000", QString::number(48048ull * 3600 + 24048), kDash},
        {"UserBits:", QString::fromStdString(readA.userBits), QString::fromStdString(readB.userBits), kDash},
        {"Bit Depth:", "24 bit", "16 bit", kDash},
    };
    struct Flags { Qt::CheckState circled, wild; };
    struct Selection { std::initializer_list<int> rows; QString Field::*text; Flags flags; bool takeEnabled; QStringList tracks; };
    const Selection selections[] = {
        {{0}, &Field::onlyA, {Qt::Checked, Qt::Checked}, true, {"1|1|Trk1|Single"}},
        {{1}, &Field::onlyB, {Qt::Unchecked, Qt::Unchecked}, true, {"1|1|Trk1|Single", "2|2|Trk2|Single"}},
        {{0, 1}, &Field::both, {Qt::PartiallyChecked, Qt::PartiallyChecked}, false, {}},
    };
    for (const Selection& selection : selections) {
        selectRows(table, selection.rows);
        SCOPED_TRACE(fieldText(w, "Current File:").toStdString());
        for (const Field& f : fields) EXPECT_EQ(fieldText(w, f.label), f.*selection.text) << f.label.toStdString();
        EXPECT_EQ(box(w, "Circled:")->checkState(), selection.flags.circled);
        EXPECT_EQ(box(w, "Wild Track:")->checkState(), selection.flags.wild);
        EXPECT_EQ(edit(w, "Take:")->isEnabled(), selection.takeEnabled);
        QStringList tracks;
        for (int r = 0; r < trackTable(w)->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < 4; ++c) cells << (trackTable(w)->item(r, c) ? trackTable(w)->item(r, c)->text() : "<none>");
            tracks << cells.join('|');
            EXPECT_FALSE(trackTable(w)->item(r, 0)->flags() & Qt::ItemIsEditable);
            EXPECT_FALSE(trackTable(w)->item(r, 1)->flags() & Qt::ItemIsEditable);
            EXPECT_TRUE(trackTable(w)->item(r, 2)->flags() & Qt::ItemIsEditable);
            EXPECT_TRUE(trackTable(w)->item(r, 3)->flags() & Qt::ItemIsEditable);
        }
        EXPECT_EQ(tracks, selection.tracks);
    }
    selectRows(table, {});
    for (const Field& f : fields) {
        if (f.label == "Scene:" || f.label == "Take:" || f.label == "Project:" || f.label == "Tape ID:" || f.label == "Notes:")
            EXPECT_EQ(fieldText(w, f.label), "") << f.label.toStdString();
        else
            EXPECT_EQ(fieldText(w, f.label), kDash) << f.label.toStdString();
    }
    EXPECT_FALSE(edit(w, "Take:")->isEnabled()) << "deselecting leaves the Take field as it was";
    EXPECT_EQ(trackTable(w)->rowCount(), 0);
}

// Takes whose iXML names a timecode rate no timecode counts in show an
// unknown rate and no timecode, in the table and in the panel, at once.
TEST_F(MetadataManagerWindowTest, AbsurdTimecodeRatesShowAsUnknown) {
    QStringList paths;
    for (size_t i = 0; i < std::size(kOddRateCases); ++i) {
        paths << path(QString("odd%1.wav").arg(i));
        ASSERT_TRUE(writeFileBytes(paths.last().toStdString(), oddRateTake(kOddRateCases[i])));
    }
    TestWindow w;
    w.addFiles(paths);
    settle(w);
    QTableWidget* table = fileTable(w);
    ASSERT_EQ(table->rowCount(), paths.size());
    for (int row = 0; row < table->rowCount(); ++row) {
        const OddRateCase& c = kOddRateCases[static_cast<size_t>(row)];
        SCOPED_TRACE(c.name);
        const bool known = c.frameRate > 0.0;
        const QString rateText = !known ? kDash : c.frameRate == 25.0 ? "25 fps" : "29.97 fps";
        const QString timecode = known ? "00:00:04:00" : kDash;
        EXPECT_EQ(table->item(row, 6)->text(), timecode);
        EXPECT_EQ(table->item(row, 7)->text(), "00:00:00");
        EXPECT_EQ(table->item(row, 11)->text(), rateText);
        selectRows(table, {row});
        EXPECT_EQ(fieldText(w, "Frame Rate:"), rateText);
        EXPECT_EQ(fieldText(w, "Timecode:"), timecode);
        EXPECT_EQ(fieldText(w, "TC Sample Rate:"), QString("%1 Hz").arg(c.timestampSampleRate));
    }
}

// One field edited at a time, on a mono 25 fps and a poly 29.97 fps take:
// the edited value reads back, every other one stays as it was.
TEST_F(MetadataManagerWindowTest, EachFieldEditChangesThatFieldOnly) {
    struct Edit {
        const char* name;
        std::function<void(TestWindow&)> apply;
        std::function<void(BwfMetadata&)> expect;  // the change on the record read before
    };
    const uint64_t tc25 = parseTimecodeToSamples("11:22:33:12", 48000, 25);
    const uint64_t tc2997 = parseTimecodeToSamples("11:22:33:12", 48000, 29.97);
    const Edit edits[] = {
        {"scene", [](TestWindow& w) { edit(w, "Scene:")->setText("99B"); }, [](BwfMetadata& m) { m.scene = "99B"; }},
        {"take", [](TestWindow& w) { edit(w, "Take:")->setText("7"); }, [](BwfMetadata& m) { m.take = "7"; }},
        {"tape", [](TestWindow& w) { edit(w, "Tape ID:")->setText("R02"); }, [](BwfMetadata& m) { m.tape = "R02"; }},
        {"project", [](TestWindow& w) { edit(w, "Project:")->setText("NEW"); }, [](BwfMetadata& m) { m.project = "NEW"; }},
        {"note", [](TestWindow& w) { qobject_cast<QTextEdit*>(field(w, "Notes:"))->setPlainText("a & <b>"); },
         [](BwfMetadata& m) { m.note = "a & <b>"; }},
        {"circled", [](TestWindow& w) { box(w, "Circled:")->click(); }, [](BwfMetadata& m) { m.circled = true; }},
        {"wild track", [](TestWindow& w) { box(w, "Wild Track:")->click(); }, [](BwfMetadata& m) { m.wildTrack = true; }},
        {"track name and function",
         [](TestWindow& w) {
             trackTable(w)->item(0, 2)->setText("Boom");
             trackTable(w)->item(0, 3)->setText("BOOM");
         },
         [](BwfMetadata& m) {
             m.tracks[0].name = "Boom";
             m.tracks[0].function = "BOOM";
         }},
        {"start timecode",
         [](TestWindow& w) { qobject_cast<QPushButton*>(field(w, "Timecode:"))->click(); },
         [&](BwfMetadata& m) { m.timeReference = m.frameRate == 25 ? tc25 : tc2997; }},
    };
    struct Take { const char* name; int channels; double fps; };
    for (const Take& take : {Take{"mono25.wav", 1, 25}, Take{"poly2997.wav", 2, 29.97}}) {
        for (const Edit& e : edits) {
            SCOPED_TRACE(std::string(take.name) + ": " + e.name);
            const QString p = makeTake(QString("%1-%2").arg(e.name, take.name), take.channels, take.fps);
            const std::vector<uint8_t> before = readFileBytes(p.toStdString());
            BwfMetadata expected = BwfMetadataReader::readMetadata(p.toStdString());
            e.expect(expected);
            TestWindow w;
            ModalAnswerer answerer([](QWidget* modal) {
                if (auto* b = qobject_cast<QMessageBox*>(modal)) { b->accept(); return; }
                auto* dialog = qobject_cast<QDialog*>(modal);
                auto* entry = dialog->findChild<QLineEdit*>("timecodeEntry");
                entry->selectAll();
                QTest::keyClicks(entry, "11223312");
                dialog->accept();
            });
            w.addFiles({p});
            settle(w);
            selectRows(fileTable(w), {0});
            e.apply(w);
            w.findButton("Save Changes to Selected Files")->click();
            settle(w);
            ASSERT_FALSE(answerer.boxes().empty());
            EXPECT_EQ(answerer.boxes().back().text, "Metadata saved to 1 file(s)");
            const BwfMetadata back = BwfMetadataReader::readMetadata(p.toStdString());
            const std::vector<uint8_t> after = readFileBytes(p.toStdString());
            EXPECT_EQ(after.size(), before.size());
            EXPECT_EQ(audioHash(after), audioHash(before));
            EXPECT_EQ(back.scene, expected.scene);
            EXPECT_EQ(back.take, expected.take);
            EXPECT_EQ(back.tape, expected.tape);
            EXPECT_EQ(back.project, expected.project);
            EXPECT_EQ(back.note, expected.note);
            EXPECT_EQ(back.circled, expected.circled);
            EXPECT_EQ(back.wildTrack, expected.wildTrack);
            EXPECT_EQ(back.timeReference, expected.timeReference);
            EXPECT_EQ(back.userBits, expected.userBits);
            ASSERT_EQ(back.tracks.size(), expected.tracks.size());
            for (size_t t = 0; t < back.tracks.size(); ++t) {
                EXPECT_EQ(back.tracks[t].name, expected.tracks[t].name);
                EXPECT_EQ(back.tracks[t].function, expected.tracks[t].function);
            }
            if (!findTool("xmllint").isEmpty()) {
                const QString xml = p + ".xml";
                const std::string doc = ixmlOf(after);
                ASSERT_TRUE(writeFileBytes(xml.toStdString(), std::vector<uint8_t>(doc.begin(), doc.end())));
                EXPECT_EQ(runTool(findTool("xmllint"), {"--noout", xml}).exitCode, 0) << doc;
            }
        }
    }
}

TEST_F(MetadataManagerWindowTest, TimestampRateOf48048IsUsedAndShown) {
    const std::string p = path("f.wav").toStdString();
    BwfFileWriter::BextChunk r = record(25, 1);
    r.timestampSampleRate = 48048;
    r.timeReference = 48048ull * 3600;
    ASSERT_TRUE(writeMetadataTake(p, r, 48000, 1, BwfFileWriter::Int24));
    TestWindow w;
    w.addFiles({path("f.wav"), makeTake("g.wav", 1, 25)});
    settle(w);
    selectRows(fileTable(w), {0});
    EXPECT_EQ(fieldText(w, "TC Sample Rate:"), "48048 Hz");
    EXPECT_EQ(fieldText(w, "Timecode:"), "01:00:00:00");
    selectRows(fileTable(w), {0, 1});
    EXPECT_EQ(fieldText(w, "TC Sample Rate:"), kDash);
}

// Every edit written through the window, checked by our reader and outside tools.
TEST_F(MetadataManagerWindowTest, EditsReadBackAndLeaveTheAudio) {
    struct Case { const char* name; int channels; double fps; uint32_t spare; };
    const Case takes[] = {{"mono25.wav", 1, 25, 512}, {"poly2997.wav", 3, 29.97, 512}, {"full.wav", 2, 25, 0}};
    for (const Case& take : takes) {
        SCOPED_TRACE(take.name);
        const QString p = makeTake(take.name, take.channels, take.fps, take.spare);
        const std::vector<uint8_t> before = readFileBytes(p.toStdString());
        const SndfileContent audioBefore = readWithSndfile(p.toStdString());
        TestWindow w;
        ModalAnswerer answerer([](QWidget* modal) {
            if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && !qobject_cast<QMessageBox*>(modal)) {
                auto* entry = dialog->findChild<QLineEdit*>("timecodeEntry");
                entry->selectAll();
                QTest::keyClicks(entry, "11223312");
                dialog->accept();
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                box->accept();
            }
        });
        w.addFiles({p});
        settle(w);
        selectRows(fileTable(w), {0});
        edit(w, "Scene:")->setText("99B");
        edit(w, "Take:")->setText("7");
        edit(w, "Tape ID:")->setText("R02");
        edit(w, "Project:")->setText("NEWSHOW");
        qobject_cast<QTextEdit*>(field(w, "Notes:"))->setPlainText("x\naSCENE=99 <b> & c");
        box(w, "Circled:")->click();
        box(w, "Wild Track:")->click();
        trackTable(w)->item(0, 2)->setText("Boom");
        trackTable(w)->item(0, 3)->setText("BOOM");
        qobject_cast<QPushButton*>(field(w, "Timecode:"))->click();
        EXPECT_EQ(fieldText(w, "Timecode:"), "11:22:33:12");
        w.findButton("Save Changes to Selected Files")->click();
        settle(w);

        QStringList titles;
        for (const auto& seen : answerer.boxes()) titles << seen.title + "|" + seen.text;
        const bool full = take.spare == 0;
        const uint64_t wantTc = parseTimecodeToSamples("11:22:33:12", 48000, take.fps);
        const BwfMetadata back = BwfMetadataReader::readMetadata(p.toStdString());
        const std::vector<uint8_t> after = readFileBytes(p.toStdString());
        EXPECT_EQ(after.size(), before.size());
        EXPECT_EQ(audioHash(after), audioHash(before));
        const SndfileContent audioAfter = readWithSndfile(p.toStdString());
        EXPECT_EQ(audioAfter.frames, audioBefore.frames);
        EXPECT_TRUE(audioAfter.samples == audioBefore.samples);
        if (full) {
            // The iXML has no room for the edit: the file is an "Error" and only
            // that, and what was typed stays in the form for another try.
            ASSERT_EQ(titles.size(), 1) << titles.join("\n").toStdString();
            EXPECT_TRUE(titles[0].startsWith("Error|Failed to save metadata to:\n" + p + "\n\nThe edited iXML document needs"))
                << titles[0].toStdString();
            const QStringList typed = {fieldText(w, "Scene:"), fieldText(w, "Take:"), fieldText(w, "Tape ID:"),
                                       fieldText(w, "Project:"), fieldText(w, "Notes:"), fieldText(w, "Timecode:")};
            EXPECT_EQ(typed, (QStringList{"99B", "7", "R02", "NEWSHOW", "x\naSCENE=99 <b> & c", "11:22:33:12"}));
            EXPECT_EQ(box(w, "Circled:")->checkState(), Qt::Checked);
            EXPECT_EQ(trackTable(w)->item(0, 2)->text(), "Boom");
            EXPECT_TRUE(w.findButton("Save Changes to Selected Files")->isEnabled());
            EXPECT_EQ(fileTable(w)->item(0, 4)->text(), "12A") << "the row shows what the file holds";
            continue;
        }
        EXPECT_EQ(titles, QStringList{"Success|Metadata saved to 1 file(s)"});
        EXPECT_EQ(back.scene, "99B");
        EXPECT_EQ(back.take, "7");
        EXPECT_EQ(back.tape, "R02");
        EXPECT_EQ(back.project, "NEWSHOW");
        EXPECT_EQ(back.note, "x\naSCENE=99 <b> & c");
        EXPECT_TRUE(back.circled);
        EXPECT_TRUE(back.wildTrack);
        EXPECT_EQ(back.timeReference, wantTc);
        ASSERT_FALSE(back.tracks.empty());
        EXPECT_EQ(back.tracks[0].name, "Boom");
        EXPECT_EQ(back.tracks[0].function, "BOOM");
        EXPECT_EQ(fieldText(w, "Timecode:"), "11:22:33:12");
        EXPECT_EQ(fileTable(w)->item(0, 6)->text(), "11:22:33:12");
        // Outside readers.
        const SndfileBext bext = readSndfileBext(p.toStdString());
        EXPECT_EQ(bext.timeReference, wantTc);
        EXPECT_EQ(bext.description.find("aSCENE=99\n"), std::string::npos) << bext.description;
        EXPECT_NE(bext.description.find("SCENE=99B"), std::string::npos) << bext.description;
        if (!findTool("ffprobe").isEmpty()) {
            const FfprobeTags tags = readFfprobeTags(p.toStdString());
            EXPECT_EQ(tags.timeReference, std::to_string(wantTc));
            EXPECT_NE(tags.comment.find("SCENE=99B"), std::string::npos);
        }
        if (!findTool("xmllint").isEmpty()) {
            const QString xml = path("ixml.xml");
            const std::string doc = ixmlOf(after);
            ASSERT_TRUE(writeFileBytes(xml.toStdString(), std::vector<uint8_t>(doc.begin(), doc.end())));
            const ToolResult check = runTool(findTool("xmllint"), {"--noout", xml});
            EXPECT_EQ(check.exitCode, 0) << doc;
        }
        // Only the bext Description and TimeReference and the iXML body changed.
        const ChunkSpan bextSpan = findChunkSpan(before, "bext"), ixmlSpan = findChunkSpan(before, "iXML");
        for (size_t i = 0; i < before.size(); ++i) {
            const bool editable = (i >= bextSpan.bodyOffset && i < bextSpan.bodyOffset + 256) ||
                                  (i >= bextSpan.bodyOffset + 338 && i < bextSpan.bodyOffset + 346) ||
                                  (i >= ixmlSpan.bodyOffset && i < ixmlSpan.bodyOffset + ixmlSpan.size);
            if (!editable && before[i] != after[i]) {
                ADD_FAILURE() << "byte " << i << " changed";
                break;
            }
        }
    }
}

TEST_F(MetadataManagerWindowTest, BatchSaveKeepsMixedFlagsAndCountsFailures) {
    const QString a = makeTake("a.wav", 1, 25), b = makeTake("b.wav", 1, 25), c = makeTake("c.wav", 1, 25);
    TestWindow w;
    ModalAnswerer answerer;
    w.addFiles({a, b, c});
    settle(w);
    selectRows(fileTable(w), {0});
    box(w, "Circled:")->click();
    box(w, "Wild Track:")->click();
    w.findButton("Save Changes to Selected Files")->click();
    settle(w);
    ASSERT_TRUE(BwfMetadataReader::readMetadata(a.toStdString()).circled);

    selectRows(fileTable(w), {0, 1, 2});
    EXPECT_EQ(box(w, "Circled:")->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(fieldText(w, "Scene:"), "12A");
    edit(w, "Scene:")->setText("50");
    QFile::remove(b);  // gone between adding and saving: CI runs as root, so no read-only trick
    w.findButton("Save Changes to Selected Files")->click();
    settle(w);
    QStringList seen;
    for (const auto& s : answerer.boxes()) seen << s.title;
    EXPECT_EQ(seen, (QStringList{"Success", "Error", "Success"}));
    EXPECT_TRUE(answerer.boxes()[1].text.contains(b));
    EXPECT_EQ(answerer.boxes()[2].text, "Metadata saved to 2 file(s)");
    EXPECT_EQ(fieldText(w, "Scene:"), "50") << "one file failed: the typed scene stays";
    const BwfMetadata ma = BwfMetadataReader::readMetadata(a.toStdString());
    const BwfMetadata mc = BwfMetadataReader::readMetadata(c.toStdString());
    EXPECT_TRUE(ma.circled);
    EXPECT_TRUE(ma.wildTrack);
    EXPECT_FALSE(mc.circled);
    EXPECT_FALSE(mc.wildTrack);
    EXPECT_EQ(ma.scene, "50");
    EXPECT_EQ(mc.scene, "50");
    EXPECT_EQ(ma.take, "3");

    // A click on the mixed box decides for every file.
    selectRows(fileTable(w), {0, 2});
    ASSERT_EQ(box(w, "Circled:")->checkState(), Qt::PartiallyChecked);
    box(w, "Circled:")->click();
    EXPECT_EQ(box(w, "Circled:")->checkState(), Qt::Checked);
    w.findButton("Save Changes to Selected Files")->click();
    settle(w);
    EXPECT_TRUE(BwfMetadataReader::readMetadata(c.toStdString()).circled);
    EXPECT_TRUE(BwfMetadataReader::readMetadata(a.toStdString()).circled);
    EXPECT_FALSE(BwfMetadataReader::readMetadata(c.toStdString()).wildTrack);
}

TEST_F(MetadataManagerWindowTest, StillRecordingTakeIsRefused) {
    const QString p = path("rec.wav");
    const WavBytes wav = WavBytes::form(true, 0).chunk("iXML", "<BWFXML>\n<SCENE>1</SCENE>\n</BWFXML>\n" + std::string(64, '\0'))
                             .fmt(1, 1, 48000, 16).id("data").u32(0xFFFFFFFF).u32(0);
    ASSERT_TRUE(writeFileBytes(p.toStdString(), wav.bytes));
    const std::vector<uint8_t> before = readFileBytes(p.toStdString());
    TestWindow w;
    ModalAnswerer answerer;
    w.addFiles({p});
    settle(w);
    selectRows(fileTable(w), {0});
    edit(w, "Scene:")->setText("2");
    w.findButton("Save Changes to Selected Files")->click();
    settle(w);
    ASSERT_EQ(answerer.boxes().size(), 1) << "a refusal is no success";
    EXPECT_EQ(answerer.boxes()[0].title, "Error");
    EXPECT_TRUE(answerer.boxes()[0].text.contains("rec.wav"));
    EXPECT_EQ(fieldText(w, "Scene:"), "2");
    EXPECT_EQ(readFileBytes(p.toStdString()), before);
}

// A file with a bext chunk but no iXML has no place for the flags: the save
// says so, naming them, instead of "saved", and the file stays as it was.
TEST_F(MetadataManagerWindowTest, FlagsAFileCannotHoldAreAnErrorNotASave) {
    const QString p = path("bextonly.wav");
    std::string bextBody(602, '\0');
    bextBody.replace(0, 9, "aSCENE=1\n");
    const WavBytes wav = WavBytes::form(false).chunk("bext", bextBody).fmt(1, 1, 48000, 16).id("data").u32(4).u32(0);
    ASSERT_TRUE(writeFileBytes(p.toStdString(), wav.bytes));
    TestWindow w;
    ModalAnswerer answerer;
    w.addFiles({p});
    settle(w);
    selectRows(fileTable(w), {0});
    box(w, "Circled:")->click();
    box(w, "Wild Track:")->click();
    w.findButton("Save Changes to Selected Files")->click();
    settle(w);
    ASSERT_EQ(answerer.boxes().size(), 1);
    EXPECT_EQ(answerer.boxes()[0].title, "Error");
    EXPECT_TRUE(answerer.boxes()[0].text.contains("circled, wild track")) << answerer.boxes()[0].text.toStdString();
    EXPECT_EQ(readFileBytes(p.toStdString()), wav.bytes);
}

TEST_F(MetadataManagerWindowTest, TimecodeEntryMaskAndDialogAnswers) {
    TestWindow w;
    w.addFiles({makeTake("a.wav", 1, 25), makeTake("b.wav", 1, 25)});
    settle(w);
    QPushButton* tc = qobject_cast<QPushButton*>(field(w, "Timecode:"));
    {
        ModalAnswerer answerer;
        tc->click();
        selectRows(fileTable(w), {0, 1});
        tc->click();
        ASSERT_EQ(answerer.boxes().size(), 2);
        EXPECT_EQ(answerer.boxes()[0].text, "Please select a file first.");
        EXPECT_EQ(answerer.boxes()[1].text, "Please select exactly one file to edit timecode.");
    }
    selectRows(fileTable(w), {0});
    QStringList typed;
    QString pasted, deleted;
    int deletedCursor = -1;
    ModalAnswerer answerer([&](QWidget* modal) {
        if (auto* b = qobject_cast<QMessageBox*>(modal)) { b->accept(); return; }
        auto* dialog = qobject_cast<QDialog*>(modal);
        auto* entry = dialog->findChild<QLineEdit*>("timecodeEntry");
        entry->clear();
        for (char d : QByteArray("123456789")) {
            QTest::keyClicks(entry, QString(QChar(d)));
            typed << entry->text() + "@" + QString::number(entry->cursorPosition());
        }
        QTest::keyClicks(entry, "x-");
        typed << entry->text();
        entry->setCursorPosition(5);  // after the 4 of 12:34:56:78
        QTest::keyClick(entry, Qt::Key_Backspace);
        deleted = entry->text();
        deletedCursor = entry->cursorPosition();
        entry->clear();
        entry->insert("10.00.00.12");
        pasted = entry->text();
        entry->setText("12:34");
        dialog->accept();
    });
    tc->click();
    EXPECT_EQ(typed, (QStringList{"1@1", "12@2", "12:3@4", "12:34@5", "12:34:5@7", "12:34:56@8", "12:34:56:7@10",
                                  "12:34:56:78@11", "12:34:56:78@11", "12:34:56:78"}));
    EXPECT_EQ(deleted, "12:35:67:8");
    EXPECT_EQ(deletedCursor, 5);
    EXPECT_EQ(pasted, "10:00:00:12");
    ASSERT_EQ(answerer.boxes().size(), 1);
    EXPECT_EQ(answerer.boxes()[0].title, "Invalid Timecode");
    EXPECT_EQ(fieldText(w, "Timecode:"), "10:00:00:12");
}

// Saves a picture of the window with two files selected, for a person to look at.
TEST_F(MetadataManagerWindowTest, GrabWithTwoFilesSelected) {
    TestWindow w;
    w.addFiles({makeTake("A001_S12A_T3.wav", 1, 25), makeTake("A002_S12A_T4.wav", 3, 29.97)});
    settle(w);
    selectRows(fileTable(w), {0, 1});
    w.show();
    QTest::qWait(50);
    const QPixmap picture = w.grab();
    EXPECT_EQ(picture.size(), w.size());
    const QString out = qEnvironmentVariable("TONVALE_GRAB_DIR");
    if (!out.isEmpty()) picture.save(out + "/metadata-manager.png");
}

// Two hundred files read and saved while a 10 ms timer stands in for the
// meters and the record keys on the GUI thread: it is never held up.
TEST_F(MetadataManagerWindowTest, ReadAndSaveOfTwoHundredFilesLeaveTheGuiThreadFree) {
    QStringList paths;
    for (int i = 0; i < 200; ++i) paths << makeTake(QString("t%1.wav").arg(i, 3, 10, QLatin1Char('0')), 2, 25);
    TestWindow w;
    w.resize(1024, 768);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ModalAnswerer answerer(acceptBoxes);
    GuiLatenessProbe probe;
    probe.start();
    w.addFiles(paths);
    EXPECT_TRUE(w.isWorking());
    settle(w);
    ASSERT_EQ(fileTable(w)->rowCount(), 200);

    fileTable(w)->selectAll();
    edit(w, "Scene:")->setText("77C");
    w.findButton("Save Changes to Selected Files")->click();
    EXPECT_TRUE(w.isWorking());
    EXPECT_FALSE(w.centralWidget()->isEnabled()) << "no edits while the files are written";
    w.findButton("Save Changes to Selected Files")->click();  // a second start is ignored
    w.addFiles({makeTake("late.wav", 1, 25)});                 // and so is an add
    settle(w);
    probe.stop();
#ifndef TONVALE_SANITIZED_BUILD
    EXPECT_LT(probe.worstBlockedMs(), 50) << describe(probe);
#endif
    ASSERT_EQ(answerer.boxes().size(), 1);
    EXPECT_EQ(answerer.boxes()[0].text, "Metadata saved to 200 file(s)");
    EXPECT_EQ(fileTable(w)->rowCount(), 200);
    EXPECT_TRUE(w.centralWidget()->isEnabled());
    for (const QString& p : paths) ASSERT_EQ(BwfMetadataReader::readMetadata(p.toStdString()).scene, "77C") << p.toStdString();
    for (int row = 0; row < 200; ++row) ASSERT_EQ(fileTable(w)->item(row, 4)->text(), "77C");
}

// A cancel stops the save between files: the box counts the files that
// really changed, and the form keeps what was typed for the rest.
TEST_F(MetadataManagerWindowTest, CancelledSaveCountsWhatWasWritten) {
    TestWindow w;
    ModalAnswerer answerer(acceptBoxes);
    const QStringList paths = addAllSelected(w, "c", 200);
    edit(w, "Scene:")->setText("88");
    w.findButton("Save Changes to Selected Files")->click();
    auto* progress = w.findChild<QProgressDialog*>();
    ASSERT_NE(progress, nullptr);
    QPushButton* cancel = progress->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    ASSERT_EQ(cancel->text(), "Cancel");
    cancel->click();
    settle(w);
    int changed = 0;
    for (const QString& p : paths) changed += BwfMetadataReader::readMetadata(p.toStdString()).scene == "88" ? 1 : 0;
    int shown = 0;
    for (int row = 0; row < 200; ++row) shown += fileTable(w)->item(row, 4)->text() == "88" ? 1 : 0;
    EXPECT_EQ(shown, changed);
    const QString counted = changed > 0 ? QString("Metadata saved to %1 file(s)").arg(changed) : QString();
    EXPECT_EQ(answerer.texts().join(""), counted);
    EXPECT_LT(changed, 200) << "cancelled before the last file";
    {
        EXPECT_EQ(fieldText(w, "Scene:"), "88");
        EXPECT_TRUE(w.findButton("Save Changes to Selected Files")->isEnabled());
    }
}

// The finished progress box is gone before the result box asks to be
// read: it must not sit over it at 100 %.
TEST_F(MetadataManagerWindowTest, ProgressBoxClosesBeforeTheResultBox) {
    TestWindow w;
    w.show();
    QStringList progressUnderBox;
    ModalAnswerer answerer([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) return;
        for (QProgressDialog* progress : w.findChildren<QProgressDialog*>())
            if (progress->isVisible()) progressUnderBox << box->windowTitle();
        box->accept();
    });
    addAllSelected(w, "p", 20);
    edit(w, "Scene:")->setText("61");
    w.findButton("Save Changes to Selected Files")->click();
    auto* progress = w.findChild<QProgressDialog*>();
    ASSERT_NE(progress, nullptr);
    progress->show();  // as a save long enough to show it
    settle(w);
    ASSERT_EQ(answerer.texts(), QStringList{"Metadata saved to 20 file(s)"});
    EXPECT_TRUE(progressUnderBox.isEmpty()) << progressUnderBox.join(", ").toStdString();
}

// Closing or destroying the window mid-work waits for the file in hand:
// no file is left half written and nothing runs on after the window.
TEST_F(MetadataManagerWindowTest, ClosingMidWorkCancelsAndWaits) {
    QStringList paths;
    for (int i = 0; i < 100; ++i) paths << makeTake(QString("d%1.wav").arg(i, 3, 10, QLatin1Char('0')), 1, 25);
    ModalAnswerer answerer(acceptBoxes);
    {
        auto* w = new TestWindow;
        w->addFiles(paths);
        delete w;  // mid-read
    }
    TestWindow w;
    w.show();
    w.addFiles(paths);
    settle(w);
    fileTable(w)->selectAll();
    edit(w, "Scene:")->setText("99");
    w.findButton("Save Changes to Selected Files")->click();
    w.close();
    settle(w);
    for (const QString& p : paths) {
        const BwfMetadata back = BwfMetadataReader::readMetadata(p.toStdString());
        EXPECT_TRUE(back.scene == "99" || back.scene == "12A") << back.scene;
        EXPECT_EQ(back.take, "3");
    }
}

// Pictures of the window and its progress dialog while 200 files are saved.
TEST_F(MetadataManagerWindowTest, GrabWhileSaving) {
    TestWindow w;
    ModalAnswerer answerer(acceptBoxes);
    addAllSelected(w, "g", 200);
    edit(w, "Scene:")->setText("42");
    for (const QSize size : {QSize(1024, 768), QSize(1920, 1080)}) {
        w.resize(size);
        w.show();
        w.findButton("Save Changes to Selected Files")->click();
        auto* progress = w.findChild<QProgressDialog*>();
        ASSERT_NE(progress, nullptr);
        EXPECT_TRUE(keepPicture(w, QString("metadata-saving-%1").arg(size.width())));
        EXPECT_TRUE(keepPicture(*progress, QString("metadata-progress-%1").arg(size.width())));
        settle(w);
        edit(w, "Scene:")->setText(QString("4%1").arg(size.width()));
    }
}
