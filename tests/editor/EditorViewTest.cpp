// The editor's Qt window on Qt's offscreen platform, over emulated boards:
// real widgets filled, real buttons pressed; checked are the bytes the boards
// received, the configuration file and the message shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QStackedWidget>
#include <QTreeWidget>
#include <memory>

#include "printport/editor/EditorTexts.h"
#include "printport/editor/qt/EditorView.h"
#include "printport/front/Lifecycle.h"
#include "tests/editor/EditorUnit.h"
#include "tests/front/DeployedLibrary.h"

namespace text = printport::editor::text;
using printport::editor::view::FromGbk;

namespace {

// Command code whose requests are counted to show that a refused entry sends nothing to the board.
constexpr uint8_t kFirmwareConfig = 0x02;

// argc and argv are static because QApplication refers to them for as long as it lives. The
// platform is chosen before the construction, which is when Qt reads it.
QApplication& App() {
    static int argc = 1;
    static char name[] = "editor_view_tests";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept to the end of the process: Qt's own data goes at exit after it.
    static QApplication* pApp = new QApplication(argc, argv);
    return *pApp;
}

// Waits (running the event loop) until condition holds.
bool Eventually(const std::function<bool()>& condition, int nTimeoutMs = 20000) {
    // qWait runs the event loop, so timers, repaints and queued signals reach the window between
    // two tests of the condition. A plain sleep here would hold up the very change being waited
    // for.
    for (int waited = 0; !condition(); waited += 10) {
        if (waited >= nTimeoutMs) return false;
        QTest::qWait(10);
    }
    return true;
}

// One window over a fresh unit of three heads for each test. A modal box would stop a test, so a
// 10 ms timer deals with it: a box named "question" is recorded in m_questions and answered from
// m_bAnswerYes, another one is recorded in m_messages and accepted. A test therefore sets
// m_bAnswerYes before the press that brings up the question.
class EditorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        m_pWindow.reset(printport::editor::view::CreateMainWindow(m_unit.Model()));
        // m_pWindow owns the window; if closing also deleted it, the pointer would delete it a
        // second time.
        m_pWindow->setAttribute(Qt::WA_DeleteOnClose, false);
        m_pWindow->show();
        // Message boxes are read and closed as they appear.
        connect(&m_boxWatch, [this] {
            if (auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                if (pBox->objectName() == "question") {
                    m_questions << pBox->text();
                    pBox->button(m_bAnswerYes ? QMessageBox::Yes : QMessageBox::No)->click();
                } else {
                    m_messages << pBox->text();
                    pBox->accept();
                }
            }
        });
    }
    // The window goes while the model it was created on, owned by m_unit, is still alive.
    void TearDown() override { m_pWindow.reset(); }

    void connect(QTimer* pTimer, std::function<void()> body) {
        QObject::connect(pTimer, &QTimer::timeout, std::move(body));
        pTimer->start(10);
    }
    void connect(QTimer& timer, std::function<void()> body) { connect(&timer, std::move(body)); }

    // Searches all descendants by object name. Names such as localPort occur both on the head page
    // and in the add dialog, so pass the dialog as pIn to get its own field. A missing widget
    // fails the test, but null is still returned.
    template <typename W>
    W* Find(const char* pName, QWidget* pIn = nullptr) const {
        W* pWidget = (pIn != nullptr ? pIn : m_pWindow.get())->findChild<W*>(pName);
        EXPECT_NE(pWidget, nullptr) << pName;
        return pWidget;
    }
    QTreeWidget* Tree() const { return Find<QTreeWidget>("pageTree"); }
    void Select(int nRow) const {
        QTreeWidgetItem* pItem = Tree()->topLevelItem(nRow);
        // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to
        // the tree widget itself.
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, Tree()->visualItemRect(pItem).center());
        ASSERT_EQ(Tree()->currentItem(), pItem);
    }
    static void Type(QLineEdit* pEdit, const QString& text) {
        // The old text is removed first, as the keys would otherwise be added to it. Key events
        // take the path of real typing, which setText would bypass.
        pEdit->selectAll();
        QTest::keyClick(pEdit, Qt::Key_Delete);
        QTest::keyClicks(pEdit, text);
    }
    static void Press(QPushButton* pButton) { QTest::mouseClick(pButton, Qt::LeftButton); }
    // The message shown by pressing the button.
    QString MessageOf(QPushButton* pButton) {
        // Counted before the press, so an earlier message with the same text cannot pass for the
        // new one. If none comes in time, the test fails and an empty string is returned.
        const qsizetype nBefore = m_messages.size();
        Press(pButton);
        EXPECT_TRUE(Eventually([&] { return m_messages.size() > nBefore; }));
        return m_messages.size() > nBefore ? m_messages.back() : QString();
    }

    editortest::EditorUnit m_unit;
    std::unique_ptr<QWidget> m_pWindow;
    QTimer m_boxWatch;
    QStringList m_messages;
    QStringList m_questions;
    bool m_bAnswerYes = true;
};

TEST_F(EditorWindow, SystemPageAppliesWhatIsTypedAndShowsTheModelsMessage) {
    // Four fixed pages in rows 0 to 3, then the three heads: Head1 is row 4, Head2 row 5, Head3
    // row 6.
    ASSERT_EQ(Tree()->topLevelItemCount(), 7);
    EXPECT_EQ(Tree()->topLevelItem(0)->text(0), QString::fromUtf8("系统参数"));
    EXPECT_EQ(Tree()->topLevelItem(4)->text(0), "Head1->Ready");
    Select(0);
    auto* pDpi = Find<QLineEdit>("dpi");
    EXPECT_EQ(pDpi->text(), "2400");
    EXPECT_EQ(Find<QComboBox>("printType")->itemText(1), QString::fromUtf8("分页打印"));

    Type(pDpi, "6oo");
    EXPECT_EQ(MessageOf(Find<QPushButton>("applySystem")),
              FromGbk(std::string(text::kCapDpi) + ": " + text::kNotAnInteger));
    // The count stays at 1: the entry with letters in it was refused before a configuration went
    // out.
    EXPECT_EQ(m_unit.Requests(0, kFirmwareConfig), 1u);

    Type(pDpi, "600");
    EXPECT_EQ(MessageOf(Find<QPushButton>("applySystem")), QString::fromUtf8("系统参数设置成功!"));
    // An inch is 25,400,000 nanometres; divided by 600 that is 42333.3, held as the whole number
    // 42333 by the board and the file alike.
    EXPECT_EQ(m_unit.Boards().board(0).settings().firmware->encoderResolution, 42333);
    EXPECT_NE(m_unit.ConfigText().find("EncoderResolution=\"42333\""), std::string::npos);

    Type(Find<QLineEdit>("shiftDistance"), "2.5");
    EXPECT_EQ(MessageOf(Find<QPushButton>("shiftAll")), QString::fromUtf8("动态调整成功"));
    // Success puts the distance back to 0, so a second press does not repeat the shift.
    EXPECT_EQ(Find<QLineEdit>("shiftDistance")->text(), "0");
}

TEST_F(EditorWindow, HeadPageSendsAnEditedBankVoltage) {
    Select(5);  // Head2
    EXPECT_EQ(Find<QLineEdit>("remoteAddress")->text().toStdString(), fronttest::BoardAddress(1));
    auto* pBanks = Find<QTableWidget>("banks");
    ASSERT_EQ(pBanks->rowCount(), 1);
    EXPECT_EQ(pBanks->horizontalHeaderItem(2)->text(), QString::fromUtf8("电压"));
    pBanks->item(0, 2)->setText("21.5");
    EXPECT_EQ(MessageOf(Find<QPushButton>("applyHead")), QString::fromUtf8("应用参数成功"));
    // The board holds tenths of a volt, so 21.5 arrives as 215, while the file keeps the decimal
    // form.
    EXPECT_EQ(m_unit.Boards().board(1).settings().firmware->bankVoltageTenths[0], 215);
    // The closing quote is left out of the search, so whatever follows 21.5 in the attribute does
    // not matter.
    EXPECT_NE(m_unit.ConfigText().find("DrivePowerVoltage=\"21.5"), std::string::npos);

    Type(Find<QLineEdit>("localPort"), "port");
    EXPECT_EQ(MessageOf(Find<QPushButton>("applyHead")),
              FromGbk(std::string(text::kCapLocalPort) + ": " + text::kNotAnInteger));
}

TEST_F(EditorWindow, RemovingAHeadRenumbersTheFollowingItems) {
    Select(5);
    // Removal asks first; the box timer answers yes, as m_bAnswerYes is true by default.
    Press(Find<QPushButton>("removeHead"));
    ASSERT_EQ(Tree()->topLevelItemCount(), 6);
    EXPECT_EQ(Tree()->topLevelItem(5)->text(0), "Head3->Ready");
    // The item value is 100 plus the head's index. Head3 moves from index 2 to 1, so its value
    // becomes 101, yet its page must still show the address of board 2.
    EXPECT_EQ(Tree()->topLevelItem(5)->data(0, Qt::UserRole).toInt(), 101);
    Select(5);
    EXPECT_EQ(Find<QLineEdit>("remoteAddress")->text().toStdString(), fronttest::BoardAddress(2));
}

TEST_F(EditorWindow, WaveformInUseIsNotDeleted) {
    Select(1);
    auto* pWaves = Find<QTableWidget>("waveforms");
    ASSERT_EQ(pWaves->rowCount(), 1);
    EXPECT_EQ(pWaves->item(0, 2)->text(), QString::fromUtf8("是"));
    pWaves->selectRow(0);
    EXPECT_EQ(MessageOf(Find<QPushButton>("deleteWaveforms")), QString::fromUtf8("波形正在使用中,不能被删除"));
    EXPECT_EQ(pWaves->rowCount(), 1);
    // Assigning takes both selections: the waveform row picked above is still selected, and this
    // picks the colour plane.
    Find<QTableWidget>("colorPlanes")->selectRow(1);
    EXPECT_EQ(MessageOf(Find<QPushButton>("assignWaveform")), QString::fromUtf8("喷头波形文件设置成功!"));
}

TEST_F(EditorWindow, AddHeadDialogTestsTheBoardAndAppendsTheHead) {
    Press(Find<QPushButton>("openAddHead"));
    auto* pDialog = Find<QWidget>("addHeadDialog");
    ASSERT_NE(pDialog, nullptr);
    EXPECT_EQ(Find<QLineEdit>("localPort", pDialog)->text(), "6003");
    EXPECT_EQ(MessageOf(Find<QPushButton>("connectionTest", pDialog)), QString::fromUtf8("请设置喷头名称"));
    Type(Find<QLineEdit>("headName", pDialog), "Head4");
    // Board 3 is running but belongs to none of the three configured heads, so it is free for the
    // new one.
    Type(Find<QLineEdit>("remoteAddress", pDialog), QString::fromStdString(fronttest::BoardAddress(3)));
    EXPECT_EQ(MessageOf(Find<QPushButton>("connectionTest", pDialog)), QString::fromUtf8("喷头Head4通讯检测成功"));
    EXPECT_EQ(Find<QProgressBar>("progress", pDialog)->value(), 90);
    // Asked of the board itself: the success message alone would not show that the connection
    // settings arrived.
    EXPECT_TRUE(m_unit.Boards().board(3).settings().connectPort.has_value());

    EXPECT_EQ(MessageOf(Find<QPushButton>("addHead", pDialog)), QString::fromUtf8("喷头添加成功,请重启软件"));
    // The dialog closes itself after success. A null result means it is destroyed and not merely
    // hidden, which may take a few turns of the event loop.
    EXPECT_TRUE(Eventually([&] { return m_pWindow->findChild<QWidget*>("addHeadDialog") == nullptr; }));
    EXPECT_EQ(Tree()->topLevelItem(Tree()->topLevelItemCount() - 1)->text(0),
              FromGbk(std::string("Head4") + text::kNextStartSuffix));
    // Its page says it is loaded at the next start.
    Select(Tree()->topLevelItemCount() - 1);
    EXPECT_TRUE(Find<QLabel>("headNotice")->isVisible());
    EXPECT_EQ(Find<QLabel>("headNotice")->text(), FromGbk(text::kLoadedAtNextStart));
    EXPECT_NE(m_unit.ConfigText().find("<PrintHeader Name=\"Head4\""), std::string::npos);
}

TEST_F(EditorWindow, ClosingDuringAConnectionTestLeavesNoThread) {
    // With the board stopped the test cannot succeed quickly, so it is still running when the
    // window is destroyed.
    m_unit.Boards().board(3).stop();
    Press(Find<QPushButton>("openAddHead"));
    auto* pDialog = Find<QWidget>("addHeadDialog");
    Type(Find<QLineEdit>("headName", pDialog), "Head4");
    Type(Find<QLineEdit>("remoteAddress", pDialog), QString::fromStdString(fronttest::BoardAddress(3)));
    Press(Find<QPushButton>("connectionTest", pDialog));
    m_pWindow.reset();  // waits for the test; its queued reports go with the dialog
    // The box timer is still active, so a report that outlived the dialog would show up as a
    // message in this time.
    QTest::qWait(50);
    EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(EditorWindow, WatcherRewritesTheHeadTextAndUninitLeavesAnInertWindow) {
    // Board 1 belongs to Head2 in row 5; its text has to change without a click.
    m_unit.Boards().board(1).stop();
    EXPECT_TRUE(Eventually([&] { return Tree()->topLevelItem(5)->text(0) == "Head2->DisConnect"; }));

    // The model lets go of the state before the state is ended; the window stays open over a model
    // with nothing behind it.
    m_unit.Model().ClearReferences();  // what UninitDevice does through the library
    printport::OnUninitDevice();
    Select(0);
    EXPECT_EQ(MessageOf(Find<QPushButton>("applySystem")), QString::fromUtf8("应用参数失败"));
    Select(2);
    // Long enough for the status page's timer to fire, so that an empty table means there was
    // nothing to show and not that no refresh had come.
    QTest::qWait(300);
    EXPECT_EQ(Find<QWidget>("statusPage")->findChild<QTableWidget*>("table")->rowCount(), 0);
}

// A click during a system apply: the window repaints and takes it (the tree
// moves on at once), board work buttons wait, and the result comes at the end.
TEST_F(EditorWindow, AnApplyRunsOffTheWindowThreadShowingBoardKOfNAndLosesNoClick) {
    Select(0);
    Type(Find<QLineEdit>("internalEncoderFrequency"), "7000");
    const qsizetype nBefore = m_messages.size();
    {
        // The apply waits for its turn while the window goes on.
        std::unique_lock<platform::RecursiveLock> change(m_unit.State().m_csChange);
        // This thread holds m_csChange, so the apply cannot finish before the block ends, and the
        // checks in the block see it in progress. That the press returns at all shows the apply
        // waits on another thread.
        Press(Find<QPushButton>("applySystem"));
        EXPECT_TRUE(Find<QWidget>("busyPanel")->isVisible());
        EXPECT_FALSE(Find<QPushButton>("applySystem")->isEnabled());
        EXPECT_FALSE(Find<QPushButton>("spitAll")->isEnabled());
        Select(1);  // taken at once: the window's thread is free
        EXPECT_EQ(Find<QStackedWidget>("pages")->currentWidget()->objectName(), "waveformPage");
        EXPECT_EQ(m_messages.size(), nBefore);
    }
    ASSERT_TRUE(Eventually([&] { return m_messages.size() > nBefore; }));
    EXPECT_EQ(m_messages.back(), QString::fromUtf8("系统参数设置成功!"));
    // Waited for on its own, since the message being shown does not prove that the panel has gone.
    EXPECT_TRUE(Eventually([&] { return !Find<QWidget>("busyPanel")->isVisible(); }));
    EXPECT_TRUE(Find<QPushButton>("applySystem")->isEnabled());
    EXPECT_EQ(m_unit.State().InternalEncoderFrequencyHz, 7000);
}

TEST_F(EditorWindow, ImplausibleValuesAndRemovalsAskFirstAndANoChangesNothing) {
    Select(4);  // Head1
    // 500 is a valid number outside the plausible 0 - 60, so it leads to a question and not to a
    // refusal.
    Type(Find<QLineEdit>("heaterTemperature"), "500");
    m_bAnswerYes = false;
    Press(Find<QPushButton>("applyHead"));
    ASSERT_EQ(m_questions.size(), 1);
    EXPECT_TRUE(m_questions[0].contains(QString::fromUtf8("加热温度")));
    EXPECT_TRUE(m_questions[0].contains("500"));
    EXPECT_TRUE(m_questions[0].contains(QString::fromUtf8("0 - 60")));
    // Gives an apply started in spite of the no time to reach the state; without the wait the next
    // check could pass too early.
    QTest::qWait(100);
    EXPECT_NE(m_unit.State().GetPrintHeader(0)->HeaterTemperature, 500.0f);
    EXPECT_TRUE(Find<QWidget>("heaterTemperature")->property("marked").toBool()) << "the field asked about";

    m_bAnswerYes = true;
    EXPECT_EQ(MessageOf(Find<QPushButton>("applyHead")), QString::fromUtf8("应用参数成功"));
    // After a yes the value is taken unchanged: the range only decides whether to ask.
    EXPECT_EQ(m_unit.State().GetPrintHeader(0)->HeaterTemperature, 500.0f);

    // A bad entry names its field and is marked.
    Type(Find<QLineEdit>("heaterTemperature"), "warm");
    EXPECT_EQ(MessageOf(Find<QPushButton>("applyHead")), QString::fromUtf8("加热温度: 请输入一个数字"));
    EXPECT_TRUE(Find<QWidget>("heaterTemperature")->property("marked").toBool());

    // Removing a head asks; no keeps it.
    m_bAnswerYes = false;
    Press(Find<QPushButton>("removeHead"));
    // Three in all: 500 answered no, 500 answered yes, and the removal. "warm" brought a message
    // and no question.
    EXPECT_EQ(m_questions.size(), 3);
    EXPECT_EQ(Tree()->topLevelItemCount(), 7);
}

// Standard dialogs and buttons speak the editor's language.
TEST_F(EditorWindow, QtsOwnTextsAreChinese) {
    // translate hands back the source text when no translation is loaded, so a different text
    // shows that one is installed.
    EXPECT_NE(QCoreApplication::translate("QPlatformTheme", "&Yes"), "&Yes");
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");
}

// Every page at 1366 x 768: no column hidden behind a scroll bar, none cut.
TEST_F(EditorWindow, EveryPageFits1366By768WithColumnsSizedToTheirContent) {
    m_pWindow->resize(1366, 768);
    // The four fixed pages and Head1, whose page stands for those of the other heads.
    for (int nItem : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(nItem);
        Select(nItem);
        QTest::qWait(250);  // the status page fills on its timer
        QWidget* pPage = Find<QStackedWidget>("pages")->currentWidget();
        for (QTableWidget* pTable : pPage->findChildren<QTableWidget*>()) {
            SCOPED_TRACE(pTable->objectName().toStdString());
            EXPECT_FALSE(pTable->horizontalScrollBar()->isVisible());
            const QFontMetrics metrics(pTable->font());
            for (int c = 0; c < pTable->columnCount(); ++c) {
                // The width needed is the largest of the header text, the cell texts and the size
                // hints of embedded widgets. With 60, 85 and 70 pixels the column must have at
                // least 85. Header and cells are measured in their own fonts.
                int nNeeded = QFontMetrics(pTable->horizontalHeader()->font())
                                  .horizontalAdvance(pTable->horizontalHeaderItem(c)->text());
                for (int r = 0; r < pTable->rowCount(); ++r) {
                    if (const QTableWidgetItem* pItem = pTable->item(r, c))
                        nNeeded = std::max(nNeeded, metrics.horizontalAdvance(pItem->text()));
                    if (const QWidget* pCell = pTable->cellWidget(r, c))
                        nNeeded = std::max(nNeeded, pCell->sizeHint().width());
                }
                EXPECT_GE(pTable->columnWidth(c), nNeeded) << "column " << c;
            }
        }
    }
}

// Opened while InitDevice configures three boards (a second each): the tree
// has every head at once, the first shows ready before InitDevice returns,
// the busy panel says which board is being configured and board work waits.
TEST(EditorWindowDuringInitDevice, TheTreeHasTheFirstHeadBeforeInitDeviceReturnsAndFillsAsBoardsAnswer) {
    App();
    editortest::InitialisingUnit unit(3);
    // Declared after the unit, so that the window is destroyed before the model even when an
    // ASSERT leaves the test early.
    std::unique_ptr<QWidget> pWindow(printport::editor::view::CreateMainWindow(unit.Model()));
    pWindow->setAttribute(Qt::WA_DeleteOnClose, false);
    pWindow->show();
    auto* pTree = pWindow->findChild<QTreeWidget*>("pageTree");
    // Finds a head by its stored value, 100 plus its index, and not by its row or its text, which
    // changes as boards answer.
    auto item = [pTree](int nValue) -> QTreeWidgetItem* {
        for (int i = 0; i < pTree->topLevelItemCount(); ++i)
            if (pTree->topLevelItem(i)->data(0, Qt::UserRole).toInt() == nValue) return pTree->topLevelItem(i);
        return nullptr;
    };
    ASSERT_NE(item(100), nullptr);
    ASSERT_NE(item(102), nullptr);
    EXPECT_TRUE(pWindow->findChild<QWidget*>("busyPanel")->isVisible());
    EXPECT_FALSE(pWindow->findChild<QPushButton*>("applySystem")->isEnabled());

    ASSERT_TRUE(Eventually([&] { return item(100)->text(0) == "Head1->Ready"; }));
    // Head1 must be shown ready while the other boards are still being configured; a tree filled
    // only at the end would fail here.
    EXPECT_FALSE(unit.InitDone()) << "two boards take two more seconds";
    EXPECT_NE(item(102)->text(0), "Head3->Ready");
    EXPECT_TRUE(pWindow->findChild<QLabel*>("busyText")->text().startsWith(FromGbk(text::kBusyInitialise)))
        << pWindow->findChild<QLabel*>("busyText")->text().toStdString();

    // Waited for through the event loop, as a Join at this point would block the window's thread
    // and stop its updates. Once the flag is set, Join has next to nothing left to wait for.
    ASSERT_TRUE(Eventually([&] { return unit.InitDone(); }));
    EXPECT_EQ(unit.Join(), 0);
    // The last reports may still be on their way to the window when InitDevice has returned, so
    // the tree and the panel get time to catch up.
    EXPECT_TRUE(Eventually([&] {
        return item(101)->text(0) == "Head2->Ready" && item(102)->text(0) == "Head3->Ready" &&
               !pWindow->findChild<QWidget*>("busyPanel")->isVisible();
    }));
    EXPECT_TRUE(pWindow->findChild<QPushButton*>("applySystem")->isEnabled());
    pWindow.reset();
}

}  // namespace
