/*
 * Builds the editor window in Qt: a tree of pages and heads on the left picks the page shown on
 * the right. A page's Load copies values from the model into its widgets; its buttons read them
 * back as text, let the model check or apply them and show the ActionResult. Board work leaves the
 * window's thread through CPrintControllerParams::Run, which keeps a ticket with a continuation
 * until the model reports the end by a queued call. Model texts are GBK and become QString only
 * here. Object names matter, since MarkField finds a refused field by them.
 */
#include "printport/editor/qt/EditorView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QCoreApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <utility>

#include "platform/text.h"

namespace printport::editor::view {

// Goes by way of UTF-8. Use it for texts that come from the model; captions written in this source
// are UTF-8 already and go through QString::fromUtf8, so mixing the two garbles Chinese text.
QString FromGbk(const std::string& gbk) { return QString::fromStdString(platform::text::gbkToUtf8(gbk)); }
// The way back for texts handed to the model. A file path must not take it, because the file
// system expects its own encoding; the waveform page uses QFile::encodeName for that.
std::string ToGbk(const QString& text) { return platform::text::utf8ToGbk(text.toStdString()); }

namespace {

// Wide enough for the window title in the box's title bar.
void FitTitle(QMessageBox& box) {
    // A message box sizes itself by its text, not its title, so a short message would cut the
    // title off. A title 200 pixels wide gives the label at least 320; one of 500 would give 620
    // and is held to 600. The style sheet reaches the label by the object name Qt gives it.
    const int nTitle = box.fontMetrics().horizontalAdvance(box.windowTitle()) + 120;
    box.setStyleSheet(QString("QLabel#qt_msgbox_label { min-width: %1px; }").arg(std::min(nTitle, 600)));
}

// window() climbs to the top-level widget, so a page yields the main window's title and the
// add-head dialog its own. Without a parent the title is empty.
QString Title(QWidget* pParent) { return pParent != nullptr ? pParent->window()->windowTitle() : QString(); }

}  // namespace

// An empty text shows no box, so callers pass a result's message on without testing it. Otherwise
// exec() runs a nested event loop until the box closes: queued progress and results are still
// handled meanwhile, and members may have changed when this returns.
void ShowMessage(QWidget* pParent, const std::string& gbk) {
    if (gbk.empty()) return;
    QMessageBox box(QMessageBox::Information, Title(pParent), FromGbk(gbk), QMessageBox::Ok, pParent);
    box.setObjectName("message");
    FitTitle(box);
    box.exec();
}

// Like ShowMessage this blocks in a nested event loop. The question's text comes from the model in
// GBK.
bool Ask(QWidget* pParent, const std::string& gbkQuestion) {
    QMessageBox box(QMessageBox::Question, Title(pParent), FromGbk(gbkQuestion), QMessageBox::Yes | QMessageBox::No,
                    pParent);
    box.setObjectName("question");
    // Enter pressed without thought answers No.
    box.setDefaultButton(QMessageBox::No);
    FitTitle(box);
    box.exec();
    // Comparing with the Yes button makes every other ending a refusal, including a box rejected
    // from outside while the window is being closed, where no button was clicked.
    return box.clickedButton() == box.button(QMessageBox::Yes);
}

// Moves the one highlight of a page. With nRow of 0 or more, strField names a column of the
// "banks" table in that row; with a negative nRow it is the object name of a widget on the page.
// The old mark is removed first, so at most one field stays tinted.
void MarkField(QWidget* pPage, const std::string& strField, int nRow) {
    for (QWidget* pMarked : pPage->findChildren<QWidget*>())
        if (pMarked->property("marked").toBool()) {
            // The "marked" property records which widget was tinted here, so only its style sheet
            // is emptied and those of other widgets stay as they are.
            pMarked->setProperty("marked", false);
            pMarked->setStyleSheet(QString());
        }
    // Table cells are items, not widgets, and the search above misses them. An invalid QVariant
    // takes the background back to the table's default instead of painting a fixed colour. Cells
    // without an item, such as the waveform column with its combo box, are skipped.
    if (auto* pBanks = pPage->findChild<QTableWidget*>("banks"))
        for (int r = 0; r < pBanks->rowCount(); ++r)
            for (int c = 0; c < pBanks->columnCount(); ++c)
                if (QTableWidgetItem* pItem = pBanks->item(r, c)) pItem->setData(Qt::BackgroundRole, QVariant());
    // An empty field name is the plain "clear" call, and also what a result without a field at
    // fault leads to.
    if (strField.empty()) return;
    const QColor marked(255, 205, 205);
    if (nRow >= 0) {
        auto* pBanks = pPage->findChild<QTableWidget*>("banks");
        // These numbers follow the column order CHeadParams::Load fills: 1 offset, 2 voltage, 4
        // colour. Any field other than the first two lands on 4, so a new markable bank column
        // needs its own case here. A voltage refused in row 3 marks cell (3, 2).
        const int nColumn = strField == field::kBankOffset ? 1 : strField == field::kBankVoltage ? 2 : 4;
        if (pBanks != nullptr && pBanks->item(nRow, nColumn) != nullptr) {
            pBanks->item(nRow, nColumn)->setBackground(marked);
            // Making the cell current also scrolls it into view when the table is longer than the
            // page.
            pBanks->setCurrentCell(nRow, nColumn);
        }
        return;
    }
    // Works only while the object name given at creation equals the field name the model reports;
    // after a mismatch nothing is marked and the message alone tells the operator what is wrong.
    if (auto* pWidget = pPage->findChild<QWidget*>(QString::fromStdString(strField))) {
        pWidget->setProperty("marked", true);
        pWidget->setStyleSheet(QString("background-color: %1;").arg(marked.name()));
        pWidget->setFocus();
    }
}

// The mark comes first because the message box blocks: the operator then sees the tinted field
// behind the box. A result without a field name clears the mark of an earlier attempt.
void ShowResult(QWidget* pPage, const ActionResult& result) {
    MarkField(pPage, result.strField, result.nRow);
    ShowMessage(pPage, result.strMessage);
}

// Turns the model's check into a go-ahead. A refusal is shown and ends it; otherwise the questions
// are asked in order and the first No ends it. A check with neither returns true without showing a
// box. Callers must change nothing before this returns true.
bool Confirmed(QWidget* pPage, const Precheck& check) {
    if (check.Refused()) {
        ShowResult(pPage, check.refusal);
        return false;
    }
    MarkField(pPage, "", -1);
    for (const Confirmation& question : check.questions) {
        // The mark moves along with the questions, and after a No it stays on the field in
        // question so the operator can find the value to change.
        MarkField(pPage, question.strField, question.nRow);
        if (!Ask(pPage, question.strQuestion)) return false;
    }
    // All questions were answered with Yes, so the last one's mark is taken off before the caller
    // goes on.
    MarkField(pPage, "", -1);
    return true;
}

namespace {

// The parent owns the new field, here and in the other helpers below, so no page deletes its
// widgets. The name is what MarkField searches for.
QLineEdit* Edit(QWidget* pParent, const char* pName) {
    auto* pEdit = new QLineEdit(pParent);
    pEdit->setObjectName(pName);
    return pEdit;
}

// A plain button stays enabled during board work; one that starts such work is made with
// BoardButton instead.
QPushButton* Button(QWidget* pParent, const char* pName, const char* pCaption) {
    auto* pButton = new QPushButton(QString::fromUtf8(pCaption), pParent);
    pButton->setObjectName(pName);
    return pButton;
}

// A button that starts board work: disabled while any runs.
QPushButton* BoardButton(QWidget* pParent, const char* pName, const char* pCaption) {
    QPushButton* pButton = Button(pParent, pName, pCaption);
    // ShowBusy finds these buttons by this property among all the window's buttons, so a page
    // needs no code of its own to switch them off and on.
    pButton->setProperty("boardWork", true);
    return pButton;
}

// How a page has board work done: the window starts it on the model's worker
// and calls the continuation on the window's thread with the result.
using ResultFn = std::function<void(const ActionResult&)>;
using RunBoardWork = std::function<void(BoardAction, CEditorModel::BoardTask, ResultFn)>;

// The order of the items carries meaning: most callers store currentIndex() as the value itself
// and select by index when loading. Sorting or inserting items here would change what is written
// to the configuration.
QComboBox* Combo(QWidget* pParent, const char* pName, const std::vector<std::string>& items) {
    auto* pCombo = new QComboBox(pParent);
    pCombo->setObjectName(pName);
    for (const std::string& item : items) pCombo->addItem(FromGbk(item));
    return pCombo;
}

// Gives the tables of all pages the same look. Rows are selected whole, which the waveform page
// relies on when it asks for the selected rows.
QTableWidget* TableWidget(QWidget* pParent, const char* pName, const std::vector<std::string>& columns) {
    auto* pTable = new QTableWidget(pParent);
    pTable->setObjectName(pName);
    pTable->setColumnCount(static_cast<int>(columns.size()));
    QStringList titles;
    for (const std::string& column : columns) titles << FromGbk(column);
    pTable->setHorizontalHeaderLabels(titles);
    pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    pTable->verticalHeader()->setVisible(false);
    // Columns as wide as their content; the last takes what is left.
    pTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // CTablePage turns this off again when another column is to take the spare width.
    pTable->horizontalHeader()->setStretchLastSection(true);
    pTable->setTextElideMode(Qt::ElideNone);
    return pTable;
}

// Rows of a model table into a read-only table widget.
void Fill(QTableWidget& table, const Table& rows) {
    // The row count has to be set before the items, since a table refuses an item outside its
    // range. A shorter table than last time drops the surplus rows here.
    table.setRowCount(static_cast<int>(rows.Rows.size()));
    for (size_t r = 0; r < rows.Rows.size(); ++r)
        for (size_t c = 0; c < rows.Rows[r].size(); ++c) {
            auto* pItem = new QTableWidgetItem(FromGbk(rows.Rows[r][c]));
            pItem->setToolTip(pItem->text());  // a long text shows whole
            // Clears the one flag and keeps the others, so the cells can still be selected.
            pItem->setFlags(pItem->flags() & ~Qt::ItemIsEditable);
            pItem->setTextAlignment(Qt::AlignCenter);
            // The table takes the item over and deletes the one it replaces, so the repeated fills
            // by a page's timer do not pile up items.
            table.setItem(static_cast<int>(r), static_cast<int>(c), pItem);
        }
}

// Hands on the text as typed. Number formats and ranges are left to the model, which answers with
// the name of the field at fault.
std::string Text(const QLineEdit* pEdit) { return ToGbk(pEdit->text()); }
void SetText(QLineEdit* pEdit, const std::string& gbk) { pEdit->setText(FromGbk(gbk)); }

// System page (101).
class CSystemParam : public QWidget {
public:
    // Creates the widgets only; the configured values arrive with Load, which the window calls
    // each time the page is chosen in the tree.
    CSystemParam(CEditorModel& model, RunBoardWork run, QWidget* pParent)
        : QWidget(pParent), m_model(model), m_run(std::move(run)) {
        setObjectName("systemPage");
        auto* pForm = new QFormLayout;
        m_pDpi = Edit(this, "dpi");
        m_pFrequency = Edit(this, "internalEncoderFrequency");
        m_pEncoder = Combo(this, "encoderInput", EncoderItems());
        m_pEye = Combo(this, "eyeTrigger", ElectricEyeItems());
        m_pPrintType = Combo(this, "printType", PrintTypeItems());
        m_pTrigger = Edit(this, "triggerInterval");
        m_pPrint = Edit(this, "printInterval");
        pForm->addRow(QString::fromUtf8("编码器分辨率(DPI)"), m_pDpi);
        pForm->addRow(QString::fromUtf8("内部编码器频率(Hz)"), m_pFrequency);
        pForm->addRow(QString::fromUtf8("编码器输入"), m_pEncoder);
        pForm->addRow(QString::fromUtf8("电眼触发"), m_pEye);
        pForm->addRow(QString::fromUtf8("打印方式"), m_pPrintType);
        pForm->addRow(QString::fromUtf8("触发间隔(mm)"), m_pTrigger);
        pForm->addRow(QString::fromUtf8("打印间隔(mm)"), m_pPrint);
        auto* pApply = BoardButton(this, "applySystem", "应用");
        pForm->addRow(QString(), pApply);

        auto* pSpit = new QGridLayout;
        m_pSpitFrequency = Edit(this, "spitFrequency");
        m_pSpitSeconds = Edit(this, "spitSeconds");
        // Start values of the page, not of the configuration. Load leaves these two fields and the
        // shift distance alone, so what was typed survives a change of page.
        m_pSpitFrequency->setText("1000");
        m_pSpitSeconds->setText("1");
        m_pShift = Edit(this, "shiftDistance");
        m_pShift->setText("0");
        pSpit->addWidget(new QLabel(QString::fromUtf8("闪喷频率(Hz)"), this), 0, 0);
        pSpit->addWidget(m_pSpitFrequency, 0, 1);
        pSpit->addWidget(new QLabel(QString::fromUtf8("闪喷时间(s)"), this), 0, 2);
        pSpit->addWidget(m_pSpitSeconds, 0, 3);
        auto* pSpitButton = BoardButton(this, "spitAll", "闪喷");
        auto* pStopButton = BoardButton(this, "stopSpit", "停止闪喷");
        pSpit->addWidget(pSpitButton, 1, 1);
        pSpit->addWidget(pStopButton, 1, 3);
        pSpit->addWidget(new QLabel(QString::fromUtf8("电眼距离调整(mm)"), this), 2, 0);
        pSpit->addWidget(m_pShift, 2, 1);
        auto* pShiftButton = BoardButton(this, "shiftAll", "动态调整");
        pSpit->addWidget(pShiftButton, 2, 3);

        auto* pLayout = new QVBoxLayout(this);
        pLayout->addLayout(pForm);
        pLayout->addSpacing(12);
        pLayout->addLayout(pSpit);
        pLayout->addStretch();

        // The fields are read and the questions asked here, on the window's thread, because the
        // task itself runs on the model's worker and must not touch widgets. It gets its own copy
        // of the values, so typing on during the work does not alter what is applied.
        connect(pApply, &QPushButton::clicked, this, [this] {
            SystemValues values;
            values.strDpi = Text(m_pDpi);
            values.strInternalEncoderFrequencyHz = Text(m_pFrequency);
            values.nOptocoupler1 = m_pEncoder->currentIndex();
            values.nOptocoupler2 = m_pEye->currentIndex();
            values.nPrintType = m_pPrintType->currentIndex();
            values.strTriggerInterval = Text(m_pTrigger);
            values.strPrintInterval = Text(m_pPrint);
            if (!Confirmed(this, m_model.CheckSystemValues(values))) return;
            // The task captures the model and not the page: work goes on to its end after the
            // window is gone, and the model outlives the window. The continuation may capture the
            // page, as it is kept in the window's m_pending and disappears with it.
            m_run(BoardAction::ApplySystem, [&model = m_model, values] { return model.ApplySystemValues(values); },
                  [this](const ActionResult& result) { ShowResult(this, result); });
        });
        connect(pSpitButton, &QPushButton::clicked, this, [this] {
            // The init-captures read both fields at the click, before the worker starts. No
            // precheck is made; a wrong entry comes back in the result and is marked then.
            m_run(BoardAction::SpitAll,
                  [&model = m_model, strFrequency = Text(m_pSpitFrequency), strSeconds = Text(m_pSpitSeconds)] {
                      return model.SpitAllHeads(strFrequency, strSeconds);
                  },
                  [this](const ActionResult& result) { ShowResult(this, result); });
        });
        connect(pStopButton, &QPushButton::clicked, this, [this] {
            m_run(BoardAction::StopSpitAll, [&model = m_model] { return model.StopSpitAll(); },
                  [this](const ActionResult& result) { ShowResult(this, result); });
        });
        connect(pShiftButton, &QPushButton::clicked, this, [this] {
            m_run(BoardAction::ShiftAll, [&model = m_model, strDistance = Text(m_pShift)] { return model.ShiftAllHeads(strDistance); },
                  [this](const ActionResult& result) {
                      // A result that names a field leaves the entry for correction. Any other
                      // puts the distance back to 0, so that a second click does not send the same
                      // shift again.
                      if (result.strField.empty()) m_pShift->setText("0");
                      ShowResult(this, result);
                  });
        });
    }

    // Overwrites whatever was typed and not applied, because the fields are to show what the model
    // holds. The combo boxes are set by index, matching how the apply button reads them.
    void Load() {
        const SystemValues values = m_model.GetSystemValues();
        SetText(m_pDpi, values.strDpi);
        SetText(m_pFrequency, values.strInternalEncoderFrequencyHz);
        m_pEncoder->setCurrentIndex(values.nOptocoupler1);
        m_pEye->setCurrentIndex(values.nOptocoupler2);
        m_pPrintType->setCurrentIndex(values.nPrintType);
        SetText(m_pTrigger, values.strTriggerInterval);
        SetText(m_pPrint, values.strPrintInterval);
    }

private:
    CEditorModel& m_model;
    // A copy of the window's function, which points back to the window. The page is a descendant
    // of that window and so does not outlive it.
    RunBoardWork m_run;
    QLineEdit *m_pDpi, *m_pFrequency, *m_pTrigger, *m_pPrint, *m_pSpitFrequency, *m_pSpitSeconds, *m_pShift;
    QComboBox *m_pEncoder, *m_pEye, *m_pPrintType;
};

// Head page (102) for the head selected in the tree.
class CHeadParams : public QWidget {
public:
    // One set of widgets serves every head; Load decides which head they stand for. The notice and
    // the body take turns: exactly one of them is visible after a Load.
    CHeadParams(CEditorModel& model, RunBoardWork run, QWidget* pParent)
        : QWidget(pParent), m_model(model), m_run(std::move(run)) {
        setObjectName("headPage");
        // A head added since the start has nothing to show but this notice.
        m_pNotice = new QLabel(this);
        m_pNotice->setObjectName("headNotice");
        m_pNotice->setAlignment(Qt::AlignCenter);
        m_pNotice->setWordWrap(true);
        m_pBody = new QWidget(this);
        auto* pGrid = new QGridLayout;
        int nRow = 0;
        // Labels go to columns 0 and 2, their fields to 1 and 3, and each call moves one row down
        // through the captured nRow. Without a right-hand widget the second half stays empty, as
        // in the seventh call, which fills row 6 with the output mode alone.
        auto addPair = [&](const char* pLabel, QWidget* pLeft, const char* pLabel2, QWidget* pRight) {
            pGrid->addWidget(new QLabel(QString::fromUtf8(pLabel), this), nRow, 0);
            pGrid->addWidget(pLeft, nRow, 1);
            if (pRight != nullptr) {
                pGrid->addWidget(new QLabel(QString::fromUtf8(pLabel2), this), nRow, 2);
                pGrid->addWidget(pRight, nRow, 3);
            }
            ++nRow;
        };
        m_pLocalAddress = Edit(this, "localAddress");
        m_pLocalPort = Edit(this, "localPort");
        m_pRemoteAddress = Edit(this, "remoteAddress");
        m_pRemotePort = Edit(this, "remotePort");
        m_pHeaterTemperature = Edit(this, "heaterTemperature");
        m_pDecelerate = Edit(this, "decelerateJobNum");
        m_pXMM = Edit(this, "xmmTotalTarget");
        m_pColorPane = Combo(this, "headColorPane", ColorPlaneItems());
        m_pColorPane->setEditable(true);  // another number is still taken
        m_pYPixel = Edit(this, "yPixelTotalTarget");
        m_pYStep = Edit(this, "yStep");
        m_pYDisableL = Edit(this, "yDisableCountL");
        m_pYDisableR = Edit(this, "yDisableCountR");
        m_pOutputMode = Combo(this, "outputMode", OutputModeItems());
        addPair("PC IP", m_pLocalAddress, "PC端口", m_pLocalPort);
        addPair("板卡IP", m_pRemoteAddress, "板卡端口", m_pRemotePort);
        addPair("加热温度", m_pHeaterTemperature, "减速作业数", m_pDecelerate);
        addPair("电眼距离(mm)", m_pXMM, "颜色", m_pColorPane);
        addPair("Y向偏移像素", m_pYPixel, "Y步进", m_pYStep);
        addPair("左侧屏蔽喷孔", m_pYDisableL, "右侧屏蔽喷孔", m_pYDisableR);
        addPair("输出信号模式", m_pOutputMode, "", nullptr);
        auto* pChecks = new QHBoxLayout;
        // Names a box, puts it in the common row and returns it for its member, so the order of
        // the calls below is the order on screen.
        auto check = [&](const char* pName, const char* pCaption) {
            auto* pBox = new QCheckBox(QString::fromUtf8(pCaption), this);
            pBox->setObjectName(pName);
            pChecks->addWidget(pBox);
            return pBox;
        };
        m_pIsEnable = check("isEnable", "启用");
        m_pHeater = check("heaterEnable", "加热");
        m_pPageStart = check("pageStartSignal", "输出页开始信号");
        m_pInvert = check("xInvertDirection", "X反向");
        m_pMirror = check("xMirrorSwathe", "X镜像");

        // Load, Entered and MarkField address these five columns by number, 0 to 4. A column
        // inserted or moved here has to be followed in all three.
        m_pBanks = TableWidget(this, "banks",
                               {text::kColChannel, text::kColOffset, text::kColVoltage, text::kColWaveName, text::kColColor});
        auto* pApply = BoardButton(this, "applyHead", "应用");
        auto* pEye = BoardButton(this, "setEyeDistance", "设置电眼距离");
        auto* pButtons = new QHBoxLayout;
        pButtons->addStretch();
        pButtons->addWidget(pEye);
        pButtons->addWidget(pApply);

        auto* pBody = new QVBoxLayout(m_pBody);
        pBody->setContentsMargins(0, 0, 0, 0);
        // Widgets made with the page as parent move under m_pBody when their layout is added to
        // its layout. That is what lets Load hide or disable the whole form with a single call on
        // m_pBody.
        pBody->addLayout(pGrid);
        pBody->addLayout(pChecks);
        pBody->addWidget(m_pBanks, 1);
        pBody->addLayout(pButtons);
        auto* pLayout = new QVBoxLayout(this);
        pLayout->addWidget(m_pNotice);
        pLayout->addWidget(m_pBody, 1);

        // The board index is copied at the click into both the task and the continuation, since
        // another head may be chosen in the tree while the work runs.
        connect(pApply, &QPushButton::clicked, this, [this] {
            const HeadValues values = Entered();
            if (!Confirmed(this, m_model.CheckHeadValues(m_nBoardIndex, values))) return;
            m_run(BoardAction::ApplyHead,
                  [&model = m_model, nBoard = m_nBoardIndex, values] { return model.ApplyHeadValues(nBoard, values); },
                  [this, nBoard = m_nBoardIndex](const ActionResult& result) {
                      // The message blocks in its own event loop, so the selection is compared
                      // only after it. With board 2 applied and board 3 now shown, nothing is
                      // reloaded, and entries being typed for board 3 are kept. After a failure
                      // the operator's entries also stay.
                      ShowResult(this, result);
                      // The page shows what the model holds now (an address not taken reverts).
                      if (result.nResult == 0 && nBoard == m_nBoardIndex) Load(nBoard);
                  });
        });
        // Sends the eye distance alone. Other edits on the page are neither checked nor applied,
        // and they remain in their fields.
        connect(pEye, &QPushButton::clicked, this, [this] {
            m_run(BoardAction::SetHeadEyeDistance,
                  [&model = m_model, nBoard = m_nBoardIndex, strTarget = Text(m_pXMM)] {
                      return model.SetHeadEyeDistance(nBoard, strTarget);
                  },
                  [this](const ActionResult& result) { ShowResult(this, result); });
        });
    }

    // Makes the page stand for another head. The index is stored first because the buttons act on
    // m_nBoardIndex, not on the tree's selection. Unapplied edits of the previous head are lost.
    void Load(int nBoardIndex) {
        m_nBoardIndex = nBoardIndex;
        HeadValues values;
        const bool bValid = m_model.GetHeadValues(nBoardIndex, values);
        const std::string strNotice = m_model.HeadPageNotice(nBoardIndex);
        m_pNotice->setText(FromGbk(strNotice));
        m_pNotice->setVisible(!strNotice.empty());
        m_pBody->setVisible(strNotice.empty());
        // When the model has no values for this index the form can still be visible but accepts no
        // input, and its buttons are disabled with it.
        m_pBody->setEnabled(bValid);
        // The widgets are shared by all heads, so a mark left from the previous head would appear
        // to accuse this one.
        MarkField(this, "", -1);
        SetText(m_pLocalAddress, values.strLocalAddress);
        SetText(m_pLocalPort, values.strLocalPort);
        SetText(m_pRemoteAddress, values.strRemoteAddress);
        SetText(m_pRemotePort, values.strRemotePort);
        m_pIsEnable->setChecked(values.bIsEnable);
        m_pHeater->setChecked(values.bHeaterEnable);
        m_pPageStart->setChecked(values.bNeedOutputPageStartSignal);
        m_pInvert->setChecked(values.bXInvertDirection);
        m_pMirror->setChecked(values.bXMirrorSwathe);
        SetText(m_pHeaterTemperature, values.strHeaterTemperature);
        SetText(m_pDecelerate, values.strDecelerateJobNum);
        SetText(m_pXMM, values.strXMMTotalTarget);
        // Sets the text and not an index: the box is editable, and a colour outside its list must
        // be shown and read back unchanged.
        m_pColorPane->setEditText(FromGbk(values.strColorPane));
        m_pOutputMode->setCurrentIndex(values.nFirstOutputSignalOutputMode);
        SetText(m_pYPixel, values.strYPixelTotalTarget);
        SetText(m_pYStep, values.strYStep);
        SetText(m_pYDisableL, values.strYDisableCountL);
        SetText(m_pYDisableR, values.strYDisableCountR);

        // Fetched once per load so that every bank row offers the same list.
        m_choices = m_model.WaveformChoices();
        m_pBanks->setRowCount(static_cast<int>(values.Banks.size()));
        for (int r = 0; r < static_cast<int>(values.Banks.size()); ++r) {
            const BankRow& bank = values.Banks[static_cast<size_t>(r)];
            auto* pName = new QTableWidgetItem(FromGbk(bank.strName));
            // Leaves out the editable flag: the name can be ticked to enable the bank but not
            // renamed.
            pName->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
            pName->setCheckState(bank.bIsEnable ? Qt::Checked : Qt::Unchecked);
            m_pBanks->setItem(r, 0, pName);
            m_pBanks->setItem(r, 1, new QTableWidgetItem(FromGbk(bank.strXLocalMMTarget)));
            m_pBanks->setItem(r, 2, new QTableWidgetItem(FromGbk(bank.strDrivePowerVoltage)));
            auto* pWave = new QComboBox(m_pBanks);
            pWave->setObjectName(QString("bankWave%1").arg(r));
            pWave->setSizeAdjustPolicy(QComboBox::AdjustToContents);
            for (const WaveformChoice& choice : m_choices) {
                // The id travels as item data behind the visible name. Entered reads the id back,
                // so waveforms are told apart even if two of them share a name.
                pWave->addItem(FromGbk(choice.strWaveName), choice.nWaveId);
                if (choice.nWaveId == bank.nWaveId) pWave->setCurrentIndex(pWave->count() - 1);
            }
            // A bank may refer to a waveform that is not on offer. With ids 1 and 2 in the list
            // and 7 in the bank, a third, blank item carrying 7 is added and selected, and Entered
            // returns 7 again. Without it the box would stand on its first entry, and applying any
            // other field would change the waveform too.
            if (pWave->findData(bank.nWaveId) < 0) {
                pWave->addItem(QString(), bank.nWaveId);
                pWave->setCurrentIndex(pWave->count() - 1);
            }
            // The table owns the box and deletes the one it replaces on a reload. The cell has no
            // item under it, so item(r, 3) is null.
            m_pBanks->setCellWidget(r, 3, pWave);
            m_pBanks->setItem(r, 4, new QTableWidgetItem(FromGbk(bank.strColorPane)));
            if (pWave->currentIndex() >= 0) pWave->setToolTip(pWave->currentText());
        }
        m_pBanks->resizeColumnsToContents();
    }

private:
    // The inverse of Load: every value written there is collected here, and a new field must be
    // added to both, or applying would send its default. It relies on the rows Load built, with an
    // item in columns 0, 1, 2 and 4.
    HeadValues Entered() const {
        HeadValues values;
        values.strLocalAddress = Text(m_pLocalAddress);
        values.strLocalPort = Text(m_pLocalPort);
        values.strRemoteAddress = Text(m_pRemoteAddress);
        values.strRemotePort = Text(m_pRemotePort);
        values.bIsEnable = m_pIsEnable->isChecked();
        values.bHeaterEnable = m_pHeater->isChecked();
        values.bNeedOutputPageStartSignal = m_pPageStart->isChecked();
        values.bXInvertDirection = m_pInvert->isChecked();
        values.bXMirrorSwathe = m_pMirror->isChecked();
        values.strHeaterTemperature = Text(m_pHeaterTemperature);
        values.strDecelerateJobNum = Text(m_pDecelerate);
        values.strXMMTotalTarget = Text(m_pXMM);
        values.strColorPane = ToGbk(m_pColorPane->currentText());
        values.nFirstOutputSignalOutputMode = m_pOutputMode->currentIndex();
        values.strYPixelTotalTarget = Text(m_pYPixel);
        values.strYStep = Text(m_pYStep);
        values.strYDisableCountL = Text(m_pYDisableL);
        values.strYDisableCountR = Text(m_pYDisableR);
        for (int r = 0; r < m_pBanks->rowCount(); ++r) {
            BankRow bank;
            bank.strName = ToGbk(m_pBanks->item(r, 0)->text());
            bank.bIsEnable = m_pBanks->item(r, 0)->checkState() == Qt::Checked;
            bank.strXLocalMMTarget = ToGbk(m_pBanks->item(r, 1)->text());
            bank.strDrivePowerVoltage = ToGbk(m_pBanks->item(r, 2)->text());
            // The cast is unchecked, so column 3 must hold nothing but the combo boxes set by
            // Load.
            const auto* pWave = static_cast<const QComboBox*>(m_pBanks->cellWidget(r, 3));
            bank.nWaveId = pWave->currentData().toInt();
            bank.strColorPane = ToGbk(m_pBanks->item(r, 4)->text());
            values.Banks.push_back(bank);
        }
        return values;
    }

    CEditorModel& m_model;
    RunBoardWork m_run;
    // No head until the first Load; the window loads the page before it brings it to the front.
    int m_nBoardIndex = -1;
    std::vector<WaveformChoice> m_choices;
    QLabel* m_pNotice;
    QWidget* m_pBody;
    QLineEdit *m_pLocalAddress, *m_pLocalPort, *m_pRemoteAddress, *m_pRemotePort, *m_pHeaterTemperature,
        *m_pDecelerate, *m_pXMM, *m_pYPixel, *m_pYStep, *m_pYDisableL, *m_pYDisableR;
    QComboBox* m_pColorPane;
    QCheckBox *m_pIsEnable, *m_pHeater, *m_pPageStart, *m_pInvert, *m_pMirror;
    QComboBox* m_pOutputMode;
    QTableWidget* m_pBanks;
};

// Waveform page (111).
class CWaveDlg : public QWidget {
public:
    // Adding and deleting files in the list are done directly on the window's thread and stay
    // possible during board work. Only the assignment to a colour plane goes through the worker,
    // hence the single BoardButton.
    CWaveDlg(CEditorModel& model, RunBoardWork run, QWidget* pParent)
        : QWidget(pParent), m_model(model), m_run(std::move(run)) {
        setObjectName("waveformPage");
        m_pWaves = TableWidget(this, "waveforms", {text::kColWaveName, text::kColGrayBits, text::kColInUse, text::kColWaveFile});
        // Several waveforms can be deleted in one go, whereas the plane table below allows one row
        // because an assignment has one target.
        m_pWaves->setSelectionMode(QAbstractItemView::ExtendedSelection);
        m_pPlanes = TableWidget(this, "colorPlanes", {text::kColColorOrder, text::kColWave, text::kColGrayBits});
        m_pPlanes->setSelectionMode(QAbstractItemView::SingleSelection);
        m_pWaveName = new QComboBox(this);
        m_pWaveName->setObjectName("assignWaveName");
        auto* pAdd = Button(this, "addWaveform", "添加波形");
        auto* pDelete = Button(this, "deleteWaveforms", "删除波形");
        auto* pAssign = BoardButton(this, "assignWaveform", "设置波形");
        auto* pButtons = new QHBoxLayout;
        pButtons->addStretch();
        pButtons->addWidget(pAdd);
        pButtons->addWidget(pDelete);
        auto* pAssignRow = new QHBoxLayout;
        pAssignRow->addWidget(new QLabel(QString::fromUtf8("波形"), this));
        pAssignRow->addWidget(m_pWaveName, 1);
        pAssignRow->addWidget(pAssign);
        auto* pLayout = new QVBoxLayout(this);
        pLayout->addWidget(m_pWaves, 2);
        pLayout->addLayout(pButtons);
        pLayout->addWidget(m_pPlanes, 1);
        pLayout->addLayout(pAssignRow);

        connect(pAdd, &QPushButton::clicked, this, [this] {
            // The dialog lives on the stack and exec() blocks until it is closed. As a child of
            // the page it is found among the window's dialogs and can be rejected when the window
            // has to go.
            QFileDialog dialog(this);
            dialog.setObjectName("waveFileDialog");
            dialog.setNameFilter("wave files (*.dat)");
            dialog.setDefaultSuffix("dat");
            dialog.setFileMode(QFileDialog::ExistingFile);
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            // Cancelling, or accepting without a file, leaves the list as it was and shows
            // nothing.
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
            // encodeName yields the bytes the file system uses. A GBK path would miss files with
            // Chinese names wherever the system uses another encoding.
            const QByteArray path = QFile::encodeName(dialog.selectedFiles().first());
            const ActionResult result = m_model.AddWaveformFile(path.toStdString());
            ShowMessage(this, result.strMessage);
            Load();
        });
        connect(pDelete, &QPushButton::clicked, this, [this] {
            std::vector<int> rows;
            // Row numbers refer to the table as last filled. They are collected once, before any
            // question, so the rows checked are the very ones deleted even if the selection
            // changes while a box is open. An empty selection is passed on too, and the model
            // answers it.
            for (const QModelIndex& index : m_pWaves->selectionModel()->selectedRows()) rows.push_back(index.row());
            if (!Confirmed(this, m_model.CheckDeleteWaveforms(rows))) return;
            ShowMessage(this, m_model.DeleteWaveforms(rows).strMessage);
            Load();
        });
        connect(pAssign, &QPushButton::clicked, this, [this] {
            // -1 when no plane is current; it is handed on, so the model decides what that means.
            // The row and the chosen name are both fixed at the click.
            const int nRow = m_pPlanes->currentRow();
            m_run(BoardAction::AssignWaveform,
                  [&model = m_model, nRow, strName = ToGbk(m_pWaveName->currentText())] {
                      return model.AssignWaveform(nRow, strName);
                  },
                  [this, nRow](const ActionResult& result) {
                      ShowMessage(this, result.strMessage);
                      // Loading refills both tables and the name list, so the plane is selected
                      // again afterwards to let the operator carry on from the same row.
                      Load();
                      m_pPlanes->selectRow(nRow);
                  });
        });
    }

    void Load() {
        Fill(*m_pWaves, m_model.WaveformTable());
        Fill(*m_pPlanes, m_model.ColorPlaneTable());
        // addItem appends, so without the clear each visit to the page would list the names once
        // more. The choice falls back to the first name.
        m_pWaveName->clear();
        for (const WaveformChoice& choice : m_model.WaveformChoices()) m_pWaveName->addItem(FromGbk(choice.strWaveName));
    }

private:
    CEditorModel& m_model;
    RunBoardWork m_run;
    QTableWidget *m_pWaves, *m_pPlanes;
    QComboBox* m_pWaveName;
};

// A page of one read-only table refreshed by a timer while it is shown:
// system status (112, 200 ms) and the error list (128).
class CTablePage : public QWidget {
public:
    // nStretch: the column that takes the width left (-1: the last).
    CTablePage(const char* pName, std::function<Table()> rows, int nIntervalMs, int nStretch, QWidget* pParent)
        : QWidget(pParent), m_rows(std::move(rows)) {
        setObjectName(pName);
        // The supplier is called during construction just for the column titles; the rows wait for
        // showEvent. It must therefore be able to answer as soon as the window is built.
        const Table first = m_rows();
        m_pTable = TableWidget(this, "table", first.Columns);
        // The error page passes 1, which gives column 1 the spare width instead of the last. The
        // status page passes -1 and keeps the stretching set up by TableWidget.
        if (nStretch >= 0) {
            m_pTable->horizontalHeader()->setStretchLastSection(false);
            m_pTable->horizontalHeader()->setSectionResizeMode(nStretch, QHeaderView::Stretch);
        }
        auto* pLayout = new QVBoxLayout(this);
        pLayout->addWidget(m_pTable);
        // Only configured here. The timer starts in showEvent, so a page that is never opened
        // costs no model calls.
        m_timer.setInterval(nIntervalMs);
        connect(&m_timer, &QTimer::timeout, this, [this] { Load(); });
    }
    // Rebuilds the whole table from a fresh snapshot; there is no comparison with the rows already
    // shown.
    void Load() { Fill(*m_pTable, m_rows()); }
    QTableWidget* TableWidgetOf() const { return m_pTable; }

protected:
    // Fills the table at once, since the first tick comes a full interval later. This is also why
    // ShowPage calls no Load for the two table pages.
    void showEvent(QShowEvent* pEvent) override {
        Load();
        m_timer.start();
        QWidget::showEvent(pEvent);
    }
    // The stacked widget hides the page that is left, which ends its polling until it is shown
    // again.
    void hideEvent(QHideEvent* pEvent) override {
        m_timer.stop();
        QWidget::hideEvent(pEvent);
    }

private:
    // Called on the window's thread at each refresh, so a slow supplier would hold up the whole
    // window.
    std::function<Table()> m_rows;
    QTableWidget* m_pTable;
    QTimer m_timer;
};

// The add-head dialog (129).
class CAddPrintHeadInforDlg : public QDialog {
public:
    // Each dialog gets a dialog model of its own, which runs the connection test and adds the
    // head. onAdded tells the window that the tree needs another entry.
    CAddPrintHeadInforDlg(CEditorModel& model, std::function<void(const QString&)> onAdded, QWidget* pParent)
        : QDialog(pParent), m_pModel(model.CreateAddHeadDialog()), m_onAdded(std::move(onAdded)) {
        setObjectName("addHeadDialog");
        setWindowTitle(QString::fromUtf8("添加喷头"));
        // The dialog deletes itself on closing, so it has to be created with new and not be used
        // after close().
        setAttribute(Qt::WA_DeleteOnClose);
        // Addresses and ports start with the model's proposal. The name is left blank and may be
        // filled in by the test or the add, see the handlers below.
        const CAddHeadDialogModel::Fields proposed = m_pModel->ProposedFields();
        auto* pForm = new QFormLayout;
        m_pName = Edit(this, "headName");
        m_pLocalAddress = Edit(this, "localAddress");
        m_pLocalPort = Edit(this, "localPort");
        m_pRemoteAddress = Edit(this, "remoteAddress");
        m_pRemotePort = Edit(this, "remotePort");
        SetText(m_pLocalAddress, proposed.strLocalAddress);
        SetText(m_pLocalPort, proposed.strLocalPort);
        SetText(m_pRemoteAddress, proposed.strRemoteAddress);
        SetText(m_pRemotePort, proposed.strRemotePort);
        pForm->addRow(QString::fromUtf8("喷头名称"), m_pName);
        pForm->addRow(QString::fromUtf8("PC IP"), m_pLocalAddress);
        pForm->addRow(QString::fromUtf8("PC端口"), m_pLocalPort);
        pForm->addRow(QString::fromUtf8("板卡IP"), m_pRemoteAddress);
        pForm->addRow(QString::fromUtf8("板卡端口"), m_pRemotePort);
        m_pProgress = new QProgressBar(this);
        m_pProgress->setObjectName("progress");
        m_pProgress->setRange(0, 100);
        m_pProgress->setValue(0);
        m_pProgress->setVisible(false);
        m_pStatus = new QLabel(this);
        m_pStatus->setObjectName("status");
        auto* pTest = Button(this, "connectionTest", "通讯检测");
        auto* pAdd = Button(this, "addHead", "添加");
        auto* pButtons = new QHBoxLayout;
        pButtons->addStretch();
        pButtons->addWidget(pTest);
        pButtons->addWidget(pAdd);
        auto* pLayout = new QVBoxLayout(this);
        pLayout->addLayout(pForm);
        pLayout->addWidget(m_pProgress);
        pLayout->addWidget(m_pStatus);
        pLayout->addLayout(pButtons);

        connect(pTest, &QPushButton::clicked, this, [this] {
            // A local copy is passed because the call may change the name in it. The name is
            // written back to its field even when the test did not start.
            CAddHeadDialogModel::Fields fields = Entered();
            std::string strMessage;
            const bool bStarted = m_pModel->StartConnectionTest(
                fields,
                [this](const CAddHeadDialogModel::Progress& progress) {
                    // From the test's thread; the dialog waits for it before it goes.
                    QMetaObject::invokeMethod(this, [this, progress] { ShowProgress(progress); }, Qt::QueuedConnection);
                },
                &strMessage);
            // The progress reports are queued to this thread, so none of them is shown before this
            // handler has returned to the event loop.
            SetText(m_pName, fields.strName);
            if (!bStarted) ShowMessage(this, strMessage);
        });
        connect(pAdd, &QPushButton::clicked, this, [this] {
            CAddHeadDialogModel::Fields fields = Entered();
            const ActionResult result = m_pModel->AddHead(fields);
            SetText(m_pName, fields.strName);
            ShowMessage(this, result.strMessage);
            // The order counts: the window adds its tree entry while the dialog still exists, then
            // the dialog closes. After a failure it stays open with the entries, so they can be
            // corrected.
            if (result.nResult == 0) {
                m_onAdded(FromGbk(fields.strName));
                close();
            }
        });
    }
    // The test thread ends before the dialog's widgets go; its queued
    // reports are dropped with the dialog.
    ~CAddPrintHeadInforDlg() override { m_pModel.reset(); }

private:
    CAddHeadDialogModel::Fields Entered() const {
        // Filled by position: name, PC address and port, board address and port. All are strings,
        // so two swapped entries would compile without a warning.
        return {Text(m_pName), Text(m_pLocalAddress), Text(m_pLocalPort), Text(m_pRemoteAddress), Text(m_pRemotePort)};
    }

    void ShowProgress(const CAddHeadDialogModel::Progress& progress) {
        SetTextOf(m_pStatus, progress.strStatus);
        // A negative percentage means there is nothing to measure: the bar is hidden and set back
        // to 0. A value of 40 shows the bar at 40 of 100.
        if (progress.nPercent < 0) {
            m_pProgress->setVisible(false);
            m_pProgress->setValue(0);
        } else {
            m_pProgress->setVisible(true);
            m_pProgress->setValue(progress.nPercent);
        }
        // Comes last because the box blocks; status text and bar already show the final state
        // behind it. A finished test without a message opens no box.
        if (progress.bDone) ShowMessage(this, progress.strMessage);
    }
    static void SetTextOf(QLabel* pLabel, const std::string& gbk) { pLabel->setText(FromGbk(gbk)); }

    // Reset by hand in the destructor, because the test's thread posts to this dialog and must
    // have ended while the dialog is still whole.
    std::unique_ptr<CAddHeadDialogModel> m_pModel;
    std::function<void(const QString&)> m_onAdded;
    QLineEdit *m_pName, *m_pLocalAddress, *m_pLocalPort, *m_pRemoteAddress, *m_pRemotePort;
    QProgressBar* m_pProgress;
    QLabel* m_pStatus;
};

// The main window (103).
class CPrintControllerParams : public QWidget {
public:
    // The order below matters: pages and busy panel exist before the tree selects a page, and the
    // model's sinks are set last, when everything they update has been built. The window has no
    // parent and deletes itself when closed, so whoever holds it needs a pointer that notices
    // this.
    explicit CPrintControllerParams(CEditorModel& model) : m_model(model) {
        setObjectName("editorWindow");
        setWindowTitle(QString::fromUtf8("打印控制器参数"));
        setAttribute(Qt::WA_DeleteOnClose);
        resize(1280, 720);
        m_pTree = new QTreeWidget(this);
        m_pTree->setObjectName("pageTree");
        m_pTree->setHeaderHidden(true);
        m_pTree->setMinimumWidth(220);
        auto* pAdd = Button(this, "openAddHead", "添加喷头");
        auto* pRemove = Button(this, "removeHead", "删除喷头");
        auto* pLeft = new QVBoxLayout;
        pLeft->addWidget(m_pTree, 1);
        auto* pLeftButtons = new QHBoxLayout;
        pLeftButtons->addWidget(pAdd);
        pLeftButtons->addWidget(pRemove);
        pLeft->addLayout(pLeftButtons);

        m_pPages = new QStackedWidget(this);
        m_pPages->setObjectName("pages");
        // All pages share this one route to the worker, so the pending list and the disabling of
        // buttons cover work from any of them.
        const RunBoardWork run = [this](BoardAction action, CEditorModel::BoardTask task, ResultFn onDone) {
            Run(action, std::move(task), std::move(onDone));
        };
        m_pSystem = new CSystemParam(model, run, m_pPages);
        m_pHead = new CHeadParams(model, run, m_pPages);
        m_pWaves = new CWaveDlg(model, run, m_pPages);
        m_pStatus = new CTablePage("statusPage", [&model] { return model.StatusTable(); }, 200, -1, m_pPages);
        m_pErrors = new CTablePage("errorPage", [&model] { return model.ErrorTable(); }, 500, 1, m_pPages);
        // Board work in progress: what is done, board k of n.
        m_pBusy = new QWidget(this);
        m_pBusy->setObjectName("busyPanel");
        m_pBusyText = new QLabel(m_pBusy);
        m_pBusyText->setObjectName("busyText");
        m_pBusyBar = new QProgressBar(m_pBusy);
        m_pBusyBar->setObjectName("busyProgress");
        // Shows a count instead of a percentage, such as 2/4 for the second of four boards.
        m_pBusyBar->setFormat("%v/%m");
        m_pBusyBar->setMinimumWidth(240);
        auto* pBusyLayout = new QHBoxLayout(m_pBusy);
        pBusyLayout->setContentsMargins(0, 0, 0, 0);
        pBusyLayout->addWidget(m_pBusyText, 1);
        pBusyLayout->addWidget(m_pBusyBar);
        m_pBusy->setVisible(false);
        for (QWidget* pPage : {static_cast<QWidget*>(m_pSystem), static_cast<QWidget*>(m_pHead),
                               static_cast<QWidget*>(m_pWaves), static_cast<QWidget*>(m_pStatus),
                               static_cast<QWidget*>(m_pErrors)})
            m_pPages->addWidget(pPage);
        auto* pRight = new QVBoxLayout;
        pRight->addWidget(m_pPages, 1);
        pRight->addWidget(m_pBusy);
        auto* pLayout = new QHBoxLayout(this);
        pLayout->addLayout(pLeft);
        pLayout->addLayout(pRight, 1);

        // The tree is filled before its signal is connected, so no page is loaded while entries
        // are still being added.
        for (const TreeItem& item : model.PageTree()) AddTreeItem(FromGbk(item.strText), item.nValue);
        connect(m_pTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* pItem) { ShowPage(pItem); });
        m_pTree->setCurrentItem(m_pTree->topLevelItem(0));
        // Loads the first page even if its item was current already and no signal came. With an
        // empty tree the item is null and ShowPage returns.
        ShowPage(m_pTree->topLevelItem(0));

        connect(pRemove, &QPushButton::clicked, this, [this] { RemoveSelectedHead(); });
        connect(pAdd, &QPushButton::clicked, this, [this] {
            auto* pDialog = new CAddPrintHeadInforDlg(
                m_model,
                [this](const QString&) {
                    // Counted before the entry is added, so the count is the new head's index:
                    // with heads 0 to 2 present it is 3, and the entry gets kTreeHeadBase + 3.
                    // This holds because RemoveSelectedHead keeps the numbers free of gaps.
                    const int nIndex = HeadItemCount();
                    AddTreeItem(FromGbk(m_model.HeadTreeText(nIndex)), kTreeHeadBase + nIndex);
                },
                this);
            pDialog->setWindowModality(Qt::WindowModal);
            // show() returns at once, unlike exec(), so this handler leaves nothing on the stack
            // while the dialog is open.
            pDialog->show();
        });
        model.SetBoardWorkSinks(
            [this](const BusyState& busy) {
                // From the model's worker; the window clears the sinks before it goes.
                QMetaObject::invokeMethod(this, [this, busy] { ShowBusy(busy); }, Qt::QueuedConnection);
            },
            [this](const BoardWorkResult& done) {
                QMetaObject::invokeMethod(this, [this, done] { OnBoardWorkDone(done); }, Qt::QueuedConnection);
            });
        // Work begun from an earlier window may still be running. Asking after the sinks are set
        // means that a change in between is still reported, and the new window starts with its
        // buttons in the right state.
        ShowBusy(model.GetBusyState());
        model.SetStateChangeSink([this](int nBoardIndex, int nState) {
            // From the watcher's thread; the window stops the watcher before it goes.
            QMetaObject::invokeMethod(this, [this, nBoardIndex, nState] { OnStateChanged(nBoardIndex, nState); },
                                      Qt::QueuedConnection);
        });
    }
    ~CPrintControllerParams() override {
        // Children (an add-head dialog and its connection test) go first.
        for (QDialog* pDialog : findChildren<QDialog*>()) delete pDialog;
        // An empty function takes the sink away. Calls already queued for this window are dropped
        // by Qt with the window, since it is their context object.
        m_model.SetStateChangeSink({});
        // Work started here runs to its end; its result is no longer shown.
        m_model.SetBoardWorkSinks({}, {});
    }

private:
    // Giving the tree as parent appends a top-level entry. The number stored with it, a page
    // constant or kTreeHeadBase plus the board index, is what the other methods go by; the text is
    // for display only.
    void AddTreeItem(const QString& text, int nValue) {
        auto* pItem = new QTreeWidgetItem(m_pTree, QStringList{text});
        pItem->setData(0, Qt::UserRole, nValue);
    }
    // Adds up comparisons as 0 or 1. It relies on the page constants lying below kTreeHeadBase.
    int HeadItemCount() const {
        int n = 0;
        for (int i = 0; i < m_pTree->topLevelItemCount(); ++i)
            n += m_pTree->topLevelItem(i)->data(0, Qt::UserRole).toInt() >= kTreeHeadBase;
        return n;
    }
    // Searches by stored number, because an entry's position in the tree is not its board index.
    // Null when no such head is listed.
    QTreeWidgetItem* HeadItem(int nBoardIndex) const {
        for (int i = 0; i < m_pTree->topLevelItemCount(); ++i)
            if (m_pTree->topLevelItem(i)->data(0, Qt::UserRole).toInt() == kTreeHeadBase + nBoardIndex)
                return m_pTree->topLevelItem(i);
        return nullptr;
    }

    void ShowPage(QTreeWidgetItem* pItem) {
        // The signal delivers null when the tree is left without a current item; the page shown
        // then stays.
        if (pItem == nullptr) return;
        const int nValue = pItem->data(0, Qt::UserRole).toInt();
        switch (nValue) {
        // Loading comes before the switch, so the old contents do not flash up. Choosing an entry
        // again later reloads it and discards edits that were not applied.
        case kTreeSystem: m_pSystem->Load(); m_pPages->setCurrentWidget(m_pSystem); break;
        case kTreeWaveforms: m_pWaves->Load(); m_pPages->setCurrentWidget(m_pWaves); break;
        case kTreeStatus: m_pPages->setCurrentWidget(m_pStatus); break;
        case kTreeErrors: m_pPages->setCurrentWidget(m_pErrors); break;
        // Every number without a page of its own counts as a head: kTreeHeadBase + 2 loads board
        // 2. A new page constant needs its own case, or it would be loaded as a head.
        default: m_pHead->Load(nValue - kTreeHeadBase); m_pPages->setCurrentWidget(m_pHead); break;
        }
    }

    void Run(BoardAction action, CEditorModel::BoardTask task, ResultFn onDone) {
        // The ticket is known only after the work has started. Even work that ends immediately is
        // not missed, because its end is queued to this thread and handled after this method has
        // stored the continuation.
        const int nTicket = m_model.StartBoardWork(action, std::move(task));
        m_pending.emplace_back(nTicket, std::move(onDone));
        // Shown at once; the worker's own report follows.
        BusyState busy = m_model.GetBusyState();
        // The worker may not have begun yet, and the model then still reports itself idle. Setting
        // the flag makes ShowBusy refresh the text and bar too, instead of leaving those of the
        // previous work.
        if (!busy.bBusy) {
            busy.bBusy = true;
            busy.action = action;
        }
        // When earlier work is pending and the panel is visible, that work's display is left alone
        // until the worker reports.
        if (m_pending.size() == 1 || !m_pBusy->isVisible()) ShowBusy(busy);
    }

    void ShowBusy(const BusyState& busy) {
        // Pending continuations count as busy as well. An idle report that arrives before the
        // result does therefore not enable the buttons too early.
        const bool bBusy = busy.bBusy || !m_pending.empty();
        m_pBusy->setVisible(bBusy);
        if (busy.bBusy) {
            m_pBusyText->setText(FromGbk(busy.strText));
            // A range of 0 to 0 would turn the bar into Qt's endless animation, hence at least 1.
            // Board 2 of 4 gives the range 0 to 4 and the value 2; without a board count the bar
            // is hidden.
            m_pBusyBar->setRange(0, std::max(busy.nBoards, 1));
            m_pBusyBar->setValue(busy.nBoard);
            m_pBusyBar->setVisible(busy.nBoards > 0);
        }
        // Other board work waits until this ends; the pages stay usable.
        for (QPushButton* pButton : findChildren<QPushButton*>())
            if (pButton->property("boardWork").toBool()) pButton->setEnabled(!bBusy);
    }

    // Results are matched by ticket, not by order. One whose ticket is not in the list, for
    // instance from work an earlier window started, is ignored.
    void OnBoardWorkDone(const BoardWorkResult& done) {
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            if (it->first != done.nTicket) continue;
            // Taken out of the list before it is called: the continuation may open a box whose
            // event loop handles further results or starts new work, and either would change
            // m_pending under the iterator.
            const ResultFn onDone = std::move(it->second);
            m_pending.erase(it);
            // Done before the continuation, so the panel and buttons do not stay in the busy state
            // behind its message box. If the model is busy with something else, they remain
            // disabled.
            if (m_pending.empty()) ShowBusy(m_model.GetBusyState());
            if (onDone) onDone(done.result);
            return;
        }
    }

    void RemoveSelectedHead() {
        QTreeWidgetItem* pItem = m_pTree->currentItem();
        if (pItem == nullptr) return;
        const int nValue = pItem->data(0, Qt::UserRole).toInt();
        // Entries below the base are pages and cannot be removed; the click has no effect.
        if (nValue < kTreeHeadBase) return;
        if (!Confirmed(this, m_model.CheckRemoveHead(nValue))) return;
        // The model is given the tree's number, base included, in both the check and the removal,
        // unlike the head page's calls, which pass the plain board index.
        const ActionResult result = m_model.RemoveHead(nValue);
        if (result.nResult == 0) {
            // Deleting the entry takes it out of the tree and lets the selection move on, which
            // may load a page by a number that is not yet corrected.
            delete pItem;
            for (int i = 0; i < m_pTree->topLevelItemCount(); ++i) {
                QTreeWidgetItem* pOther = m_pTree->topLevelItem(i);
                const int nOther = pOther->data(0, Qt::UserRole).toInt();
                // Heads after the removed one move down by one. If base + 1 is removed, base + 2
                // becomes base + 1 and base + 3 becomes base + 2, so the numbers stay equal to the
                // board indexes.
                if (nOther > nValue) pOther->setData(0, Qt::UserRole, nOther - 1);
            }
            // Loads the selected page again, now with its corrected number; otherwise the head
            // page could keep acting on the index from before the removal.
            ShowPage(m_pTree->currentItem());
        }
        ShowMessage(this, result.strMessage);
    }

    // Runs from the event loop some time after the change, so the head may have been removed
    // meanwhile. Then no entry is found, or the text is empty, and nothing is changed. Only the
    // tree's text follows the state; fields being edited are left alone.
    void OnStateChanged(int nBoardIndex, int nState) {
        QTreeWidgetItem* pItem = HeadItem(nBoardIndex);
        const std::string strText = m_model.HeadTreeText(nBoardIndex, nState);
        if (pItem != nullptr && !strText.empty()) pItem->setText(0, FromGbk(strText));
    }

    CEditorModel& m_model;
    QTreeWidget* m_pTree;
    QStackedWidget* m_pPages;
    CSystemParam* m_pSystem;
    CHeadParams* m_pHead;
    CWaveDlg* m_pWaves;
    CTablePage* m_pStatus;
    CTablePage* m_pErrors;
    QWidget* m_pBusy;
    QLabel* m_pBusyText;
    QProgressBar* m_pBusyBar;
    // Board work started from this window, oldest first: ticket and what follows its end.
    std::vector<std::pair<int, ResultFn>> m_pending;
};

}  // namespace

// Must run on the application's thread. The translations come first, since standard buttons take
// their texts when they are created. The caller receives a hidden window and shows it.
QWidget* CreateMainWindow(CEditorModel& model) {
    InstallQtTranslations();
    return new CPrintControllerParams(model);
}

void InstallQtTranslations() {
    static bool bInstalled = false;
    // Without an application the flag stays false, so a later call can still install the
    // translations.
    if (bInstalled || QCoreApplication::instance() == nullptr) return;
    // Set before the attempt: if the file is not found, later windows do not search again and Qt's
    // own texts stay untranslated.
    bInstalled = true;
    // Owned by the application, so it lives as long as the texts it gives.
    auto* pTranslator = new QTranslator(QCoreApplication::instance());
    // The locale is fixed to Chinese, like the captions in this source, and does not follow the
    // system. The parts combine to a name such as qtbase_zh_CN in Qt's translation folder. A
    // translator that found no file is deleted instead of being kept for the application's life.
    if (pTranslator->load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_",
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(pTranslator);
    else
        delete pTranslator;
}

}  // namespace printport::editor::view
