/*
 * Builds the editor's Qt widgets: a main window with a tree on the left and a stack of pages on
 * the right, plus a dialog for adding a head. The tree drives everything: the value stored in an
 * item selects the page and, for a head, the board index that the page loads. Pages copy values
 * from the shared editor model into their widgets, and a button click collects the widget
 * contents, hands them to the model and shows the message that comes back. Widgets are touched
 * only on the window's own thread, so reports from the model's watcher and from the connection
 * test are queued to it. The model is held by reference and must outlive the window, which
 * detaches its state callback from it when destroyed.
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
#include <QLabel>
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
#include <memory>

#include "platform/text.h"

namespace printport::editor::view {

// The model's strings are GBK and Qt's are Unicode, so text crosses between them through this
// pair, with UTF-8 as the step between. A GBK string given straight to a widget would come out
// garbled.
QString FromGbk(const std::string& gbk) { return QString::fromStdString(platform::text::gbkToUtf8(gbk)); }
std::string ToGbk(const QString& text) { return platform::text::utf8ToGbk(text.toStdString()); }

// An empty text means there is nothing to tell, so callers can pass an action's message on without
// testing it first.
void ShowMessage(QWidget* pParent, const std::string& gbk) {
    if (gbk.empty()) return;
    // The title is taken from the top-level window around pParent, so a page may pass itself.
    // Without a parent the title is empty.
    QMessageBox box(QMessageBox::Information, pParent != nullptr ? pParent->window()->windowTitle() : QString(),
                    FromGbk(gbk), QMessageBox::Ok, pParent);
    box.setObjectName("message");
    // Modal: exec runs its own event loop and returns once the box is closed. Timers and queued
    // calls go on being handled meanwhile, so callers bring their own state in order before they
    // show a message.
    box.exec();
}

namespace {

// The object name plays no part in the layout; it is the key by which findChild or a style sheet
// can reach the field.
QLineEdit* Edit(QWidget* pParent, const char* pName) {
    auto* pEdit = new QLineEdit(pParent);
    pEdit->setObjectName(pName);
    return pEdit;
}

QPushButton* Button(QWidget* pParent, const char* pName, const char* pCaption) {
    auto* pButton = new QPushButton(QString::fromUtf8(pCaption), pParent);
    pButton->setObjectName(pName);
    return pButton;
}

// Items keep the order of the list, because the pages exchange the chosen position with the model
// as a plain index.
QComboBox* Combo(QWidget* pParent, const char* pName, const std::vector<std::string>& items) {
    auto* pCombo = new QComboBox(pParent);
    pCombo->setObjectName(pName);
    for (const std::string& item : items) pCombo->addItem(FromGbk(item));
    return pCombo;
}

QTableWidget* TableWidget(QWidget* pParent, const char* pName, const std::vector<std::string>& columns) {
    auto* pTable = new QTableWidget(pParent);
    pTable->setObjectName(pName);
    // The column count has to be set before the titles, since Qt ignores labels for columns that
    // do not exist yet.
    pTable->setColumnCount(static_cast<int>(columns.size()));
    QStringList titles;
    for (const std::string& column : columns) titles << FromGbk(column);
    pTable->setHorizontalHeaderLabels(titles);
    // A click on one cell selects its whole row, which the waveform page relies on when it turns a
    // selection into row numbers.
    pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    pTable->verticalHeader()->setVisible(false);
    pTable->horizontalHeader()->setStretchLastSection(true);
    return pTable;
}

// Rows of a model table into a read-only table widget.
void Fill(QTableWidget& table, const Table& rows) {
    // Only surplus rows are dropped and missing ones added; the widget is not cleared, so a timed
    // refresh does not throw the operator back to the top. The columns are left as TableWidget
    // made them, so a row must not have more cells than there are columns.
    table.setRowCount(static_cast<int>(rows.Rows.size()));
    for (size_t r = 0; r < rows.Rows.size(); ++r)
        for (size_t c = 0; c < rows.Rows[r].size(); ++c) {
            auto* pItem = new QTableWidgetItem(FromGbk(rows.Rows[r][c]));
            // Only the editable flag is removed. The cell stays enabled and selectable, so rows
            // can still be picked for deletion or assignment.
            pItem->setFlags(pItem->flags() & ~Qt::ItemIsEditable);
            pItem->setTextAlignment(Qt::AlignCenter);
            // The table takes ownership of the new item and deletes the one that was in the cell
            // before.
            table.setItem(static_cast<int>(r), static_cast<int>(c), pItem);
        }
}

std::string Text(const QLineEdit* pEdit) { return ToGbk(pEdit->text()); }
void SetText(QLineEdit* pEdit, const std::string& gbk) { pEdit->setText(FromGbk(gbk)); }

// System page (101).
class CSystemParam : public QWidget {
public:
    // Builds two blocks: the settings form, which Load fills and the apply button sends, and below
    // it direct commands to the heads that have inputs of their own. The buttons' handlers use
    // this page as their context, so they are disconnected when it is destroyed.
    CSystemParam(CEditorModel& model, QWidget* pParent) : QWidget(pParent), m_model(model) {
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
        auto* pApply = Button(this, "applySystem", "应用");
        pForm->addRow(QString(), pApply);

        auto* pSpit = new QGridLayout;
        m_pSpitFrequency = Edit(this, "spitFrequency");
        m_pSpitSeconds = Edit(this, "spitSeconds");
        // These starting values are set once here and Load leaves them alone, so what the operator
        // typed is still there after a visit to another page.
        m_pSpitFrequency->setText("1000");
        m_pSpitSeconds->setText("1");
        m_pShift = Edit(this, "shiftDistance");
        m_pShift->setText("0");
        pSpit->addWidget(new QLabel(QString::fromUtf8("闪喷频率(Hz)"), this), 0, 0);
        pSpit->addWidget(m_pSpitFrequency, 0, 1);
        pSpit->addWidget(new QLabel(QString::fromUtf8("闪喷时间(s)"), this), 0, 2);
        pSpit->addWidget(m_pSpitSeconds, 0, 3);
        auto* pSpitButton = Button(this, "spitAll", "闪喷");
        auto* pStopButton = Button(this, "stopSpit", "停止闪喷");
        pSpit->addWidget(pSpitButton, 1, 1);
        pSpit->addWidget(pStopButton, 1, 3);
        pSpit->addWidget(new QLabel(QString::fromUtf8("电眼距离调整(mm)"), this), 2, 0);
        pSpit->addWidget(m_pShift, 2, 1);
        auto* pShiftButton = Button(this, "shiftAll", "动态调整");
        pSpit->addWidget(pShiftButton, 2, 3);

        auto* pLayout = new QVBoxLayout(this);
        pLayout->addLayout(pForm);
        pLayout->addSpacing(12);
        pLayout->addLayout(pSpit);
        pLayout->addStretch();

        // The seven settings go to the model together, texts as typed and lists as positions. The
        // fields are not read back afterwards, so they keep the typed text until the page is
        // loaded again.
        connect(pApply, &QPushButton::clicked, this, [this] {
            SystemValues values;
            values.strDpi = Text(m_pDpi);
            values.strInternalEncoderFrequencyHz = Text(m_pFrequency);
            values.nOptocoupler1 = m_pEncoder->currentIndex();
            values.nOptocoupler2 = m_pEye->currentIndex();
            values.nPrintType = m_pPrintType->currentIndex();
            values.strTriggerInterval = Text(m_pTrigger);
            values.strPrintInterval = Text(m_pPrint);
            ShowMessage(this, m_model.ApplySystemValues(values).strMessage);
        });
        connect(pSpitButton, &QPushButton::clicked, this,
                [this] { ShowMessage(this, m_model.SpitAllHeads(Text(m_pSpitFrequency), Text(m_pSpitSeconds)).strMessage); });
        connect(pStopButton, &QPushButton::clicked, this, [this] { ShowMessage(this, m_model.StopSpitAll().strMessage); });
        connect(pShiftButton, &QPushButton::clicked, this, [this] {
            const ActionResult result = m_model.ShiftAllHeads(Text(m_pShift));
            // The distance goes back to 0 whether or not the shift succeeded, and before the
            // message box opens. After a shift by 2.5, for example, a second click sends 0 and not
            // another 2.5.
            m_pShift->setText("0");
            ShowMessage(this, result.strMessage);
        });
    }

    // Called when the page is selected in the tree, and overwrites edits that were not applied.
    // The list values are positions, so the order of the item lists must agree with the numbers
    // kept in the model.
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
    QLineEdit *m_pDpi, *m_pFrequency, *m_pTrigger, *m_pPrint, *m_pSpitFrequency, *m_pSpitSeconds, *m_pShift;
    QComboBox *m_pEncoder, *m_pEye, *m_pPrintType;
};

// Head page (102) for the head selected in the tree.
class CHeadParams : public QWidget {
public:
    // One page serves every head: Load fills it for a board index and remembers that index, and
    // the buttons send their values to the head loaded last.
    CHeadParams(CEditorModel& model, QWidget* pParent) : QWidget(pParent), m_model(model) {
        setObjectName("headPage");
        auto* pGrid = new QGridLayout;
        int nRow = 0;
        // Puts up to two labelled fields into the next grid row: labels in columns 0 and 2, fields
        // in 1 and 3. With a null pRight the right half stays empty, as in the seventh call, which
        // fills only columns 0 and 1 of row 6.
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
        m_pColorPane = Edit(this, "headColorPane");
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
        // Boxes stand in the row in the order of the calls, so reordering the calls below reorders
        // them on screen.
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

        // Load and Entered address these columns by number: 0 channel with its check box, 1
        // offset, 2 voltage, 3 waveform list, 4 colour. A changed order here has to be repeated in
        // both.
        m_pBanks = TableWidget(this, "banks",
                               {text::kColChannel, text::kColOffset, text::kColVoltage, text::kColWaveName, text::kColColor});
        auto* pApply = Button(this, "applyHead", "应用");
        auto* pEye = Button(this, "setEyeDistance", "设置电眼距离");
        auto* pButtons = new QHBoxLayout;
        pButtons->addStretch();
        pButtons->addWidget(pEye);
        pButtons->addWidget(pApply);

        auto* pLayout = new QVBoxLayout(this);
        pLayout->addLayout(pGrid);
        pLayout->addLayout(pChecks);
        pLayout->addWidget(m_pBanks, 1);
        pLayout->addLayout(pButtons);

        // Sends the whole page, bank table included, for the board index of the last Load.
        connect(pApply, &QPushButton::clicked, this, [this] {
            const ActionResult result = m_model.ApplyHeadValues(m_nBoardIndex, Entered());
            ShowMessage(this, result.strMessage);
        });
        // Sends the eye distance alone. Other edits on the page remain in their fields and reach
        // the model only through the apply button.
        connect(pEye, &QPushButton::clicked, this,
                [this] { ShowMessage(this, m_model.SetHeadEyeDistance(m_nBoardIndex, Text(m_pXMM)).strMessage); });
    }

    // Fills the page from the model for one head, discarding edits that were not applied. The
    // index is stored first because both buttons use it later.
    void Load(int nBoardIndex) {
        m_nBoardIndex = nBoardIndex;
        HeadValues values;
        const bool bValid = m_model.GetHeadValues(nBoardIndex, values);
        // When the model has no values for this index, the whole page is disabled, buttons
        // included, so nothing can be sent for such a head. The fields below are then filled from
        // the untouched defaults, which also removes what the previous head showed.
        setEnabled(bValid);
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
        SetText(m_pColorPane, values.strColorPane);
        m_pOutputMode->setCurrentIndex(values.nFirstOutputSignalOutputMode);
        SetText(m_pYPixel, values.strYPixelTotalTarget);
        SetText(m_pYStep, values.strYStep);
        SetText(m_pYDisableL, values.strYDisableCountL);
        SetText(m_pYDisableR, values.strYDisableCountR);

        m_choices = m_model.WaveformChoices();
        m_pBanks->setRowCount(static_cast<int>(values.Banks.size()));
        for (int r = 0; r < static_cast<int>(values.Banks.size()); ++r) {
            const BankRow& bank = values.Banks[static_cast<size_t>(r)];
            auto* pName = new QTableWidgetItem(FromGbk(bank.strName));
            // Listing the flags in full leaves out the editable one: the channel name can be
            // ticked and selected but not retyped. The items in columns 1, 2 and 4 keep Qt's
            // default flags and can be edited in place.
            pName->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
            pName->setCheckState(bank.bIsEnable ? Qt::Checked : Qt::Unchecked);
            m_pBanks->setItem(r, 0, pName);
            m_pBanks->setItem(r, 1, new QTableWidgetItem(FromGbk(bank.strXLocalMMTarget)));
            m_pBanks->setItem(r, 2, new QTableWidgetItem(FromGbk(bank.strDrivePowerVoltage)));
            // A fresh list is built on each load, because the waveforms on offer may have changed
            // since the last one. setCellWidget hands it to the table, which disposes of the list
            // that was in the cell.
            auto* pWave = new QComboBox(m_pBanks);
            pWave->setObjectName(QString("bankWave%1").arg(r));
            for (const WaveformChoice& choice : m_choices) {
                // The visible text is the name, while the id travels as item data; Entered reads
                // back the id, so the name is for display only.
                pWave->addItem(FromGbk(choice.strWaveName), choice.nWaveId);
                if (choice.nWaveId == bank.nWaveId) pWave->setCurrentIndex(pWave->count() - 1);
            }
            // A bank may refer to a waveform that is not on offer. Choices with ids 3 and 7 and a
            // bank with id 5 give -1 here, so a blank entry carrying 5 is added at position 2 and
            // selected. Without it the list would rest on its first entry, and applying the page
            // would change the bank to waveform 3.
            if (pWave->findData(bank.nWaveId) < 0) {
                pWave->addItem(QString(), bank.nWaveId);
                pWave->setCurrentIndex(pWave->count() - 1);
            }
            m_pBanks->setCellWidget(r, 3, pWave);
            m_pBanks->setItem(r, 4, new QTableWidgetItem(FromGbk(bank.strColorPane)));
        }
    }

private:
    // The counterpart of Load: collects the widgets into the structure that Load spread over them.
    // A field added to one has to be added to the other, or applying the page would send that
    // field's default value.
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
        values.strColorPane = Text(m_pColorPane);
        values.nFirstOutputSignalOutputMode = m_pOutputMode->currentIndex();
        values.strYPixelTotalTarget = Text(m_pYPixel);
        values.strYStep = Text(m_pYStep);
        values.strYDisableCountL = Text(m_pYDisableL);
        values.strYDisableCountR = Text(m_pYDisableR);
        // The cells are used without a null check. That holds because Load, the only place that
        // creates rows, fills all five columns of each one.
        for (int r = 0; r < m_pBanks->rowCount(); ++r) {
            BankRow bank;
            bank.strName = ToGbk(m_pBanks->item(r, 0)->text());
            bank.bIsEnable = m_pBanks->item(r, 0)->checkState() == Qt::Checked;
            bank.strXLocalMMTarget = ToGbk(m_pBanks->item(r, 1)->text());
            bank.strDrivePowerVoltage = ToGbk(m_pBanks->item(r, 2)->text());
            // The cast relies on Load putting nothing but a QComboBox into column 3.
            const auto* pWave = static_cast<const QComboBox*>(m_pBanks->cellWidget(r, 3));
            bank.nWaveId = pWave->currentData().toInt();
            bank.strColorPane = ToGbk(m_pBanks->item(r, 4)->text());
            values.Banks.push_back(bank);
        }
        return values;
    }

    CEditorModel& m_model;
    // Board index of the head on display; -1 until the first Load.
    int m_nBoardIndex = -1;
    std::vector<WaveformChoice> m_choices;
    QLineEdit *m_pLocalAddress, *m_pLocalPort, *m_pRemoteAddress, *m_pRemotePort, *m_pHeaterTemperature,
        *m_pDecelerate, *m_pXMM, *m_pColorPane, *m_pYPixel, *m_pYStep, *m_pYDisableL, *m_pYDisableR;
    QCheckBox *m_pIsEnable, *m_pHeater, *m_pPageStart, *m_pInvert, *m_pMirror;
    QComboBox* m_pOutputMode;
    QTableWidget* m_pBanks;
};

// Waveform page (111).
class CWaveDlg : public QWidget {
public:
    // Shows the waveforms above and the colour planes that use them below. After adding, deleting
    // or assigning, the page reloads itself from the model, so the tables show what the model
    // holds and not what was asked for.
    CWaveDlg(CEditorModel& model, QWidget* pParent) : QWidget(pParent), m_model(model) {
        setObjectName("waveformPage");
        m_pWaves = TableWidget(this, "waveforms", {text::kColWaveName, text::kColGrayBits, text::kColInUse, text::kColWaveFile});
        // Several waveforms can be marked and deleted in one go, whereas the plane table below
        // takes a single row, as an assignment concerns one plane.
        m_pWaves->setSelectionMode(QAbstractItemView::ExtendedSelection);
        m_pPlanes = TableWidget(this, "colorPlanes", {text::kColColorOrder, text::kColWave, text::kColGrayBits});
        m_pPlanes->setSelectionMode(QAbstractItemView::SingleSelection);
        m_pWaveName = new QComboBox(this);
        m_pWaveName->setObjectName("assignWaveName");
        auto* pAdd = Button(this, "addWaveform", "添加波形");
        auto* pDelete = Button(this, "deleteWaveforms", "删除波形");
        auto* pAssign = Button(this, "assignWaveform", "设置波形");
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
            QFileDialog dialog(this);
            dialog.setObjectName("waveFileDialog");
            dialog.setNameFilter("wave files (*.dat)");
            dialog.setDefaultSuffix("dat");
            dialog.setFileMode(QFileDialog::ExistingFile);
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            // A cancelled dialog leaves the model and the tables as they are.
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
            // A path is the exception to the GBK rule: encodeName gives the bytes in the file
            // system's own encoding, which opening the file needs.
            const QByteArray path = QFile::encodeName(dialog.selectedFiles().first());
            const ActionResult result = m_model.AddWaveformFile(path.toStdString());
            ShowMessage(this, result.strMessage);
            Load();
        });
        connect(pDelete, &QPushButton::clicked, this, [this] {
            // Row numbers serve as the waveforms' positions. This works because Fill keeps the
            // order of the model's table and the widget does not sort; with sorting switched on,
            // the wrong entries would be named. The rows need not be in ascending order, and the
            // list is empty when nothing is selected.
            std::vector<int> rows;
            for (const QModelIndex& index : m_pWaves->selectionModel()->selectedRows()) rows.push_back(index.row());
            ShowMessage(this, m_model.DeleteWaveforms(rows).strMessage);
            Load();
        });
        connect(pAssign, &QPushButton::clicked, this, [this] {
            // Taken before the reload so that the same plane can be selected again afterwards. It
            // is -1 when no plane has been chosen, and goes to the model as it is.
            const int nRow = m_pPlanes->currentRow();
            ShowMessage(this, m_model.AssignWaveform(nRow, ToGbk(m_pWaveName->currentText())).strMessage);
            Load();
            m_pPlanes->selectRow(nRow);
        });
    }

    // Refills both tables and the list of names. Clearing the list loses the operator's choice, so
    // after a reload the first name is selected again.
    void Load() {
        Fill(*m_pWaves, m_model.WaveformTable());
        Fill(*m_pPlanes, m_model.ColorPlaneTable());
        m_pWaveName->clear();
        for (const WaveformChoice& choice : m_model.WaveformChoices()) m_pWaveName->addItem(FromGbk(choice.strWaveName));
    }

private:
    CEditorModel& m_model;
    QTableWidget *m_pWaves, *m_pPlanes;
    QComboBox* m_pWaveName;
};

// A page of one read-only table refreshed by a timer while it is shown:
// system status (112, 200 ms) and the error list (128).
class CTablePage : public QWidget {
public:
    // The rows function is the page's only link to the model, which lets one class show any table.
    // It is called on the window's thread, both on showing and on each timer tick.
    CTablePage(const char* pName, std::function<Table()> rows, int nIntervalMs, QWidget* pParent)
        : QWidget(pParent), m_rows(std::move(rows)) {
        setObjectName(pName);
        // Asked once here for the column titles, which stay fixed from then on; the rows wait for
        // the first showing. The member has to be called, since the parameter has been moved from.
        const Table first = m_rows();
        m_pTable = TableWidget(this, "table", first.Columns);
        auto* pLayout = new QVBoxLayout(this);
        pLayout->addWidget(m_pTable);
        // Only the interval is set here. Starting is left to showEvent, so a page that has not
        // been opened yet does not query the model.
        m_timer.setInterval(nIntervalMs);
        connect(&m_timer, &QTimer::timeout, this, [this] { Load(); });
    }
    void Load() { Fill(*m_pTable, m_rows()); }
    QTableWidget* TableWidgetOf() const { return m_pTable; }

protected:
    void showEvent(QShowEvent* pEvent) override {
        // Fills the table at once; otherwise it would be empty or out of date until the first
        // interval, 200 or 500 ms, had passed.
        Load();
        m_timer.start();
        QWidget::showEvent(pEvent);
    }
    void hideEvent(QHideEvent* pEvent) override {
        // Choosing another page hides this one, which ends the polling until it is shown again.
        m_timer.stop();
        QWidget::hideEvent(pEvent);
    }

private:
    std::function<Table()> m_rows;
    QTableWidget* m_pTable;
    QTimer m_timer;
};

// The add-head dialog (129).
class CAddPrintHeadInforDlg : public QDialog {
public:
    // Each dialog gets a model object of its own, which runs the connection test and adds the
    // head. The window learns of a new head only through onAdded, so the dialog knows nothing of
    // the tree.
    CAddPrintHeadInforDlg(CEditorModel& model, std::function<void(const QString&)> onAdded, QWidget* pParent)
        : QDialog(pParent), m_pModel(model.CreateAddHeadDialog()), m_onAdded(std::move(onAdded)) {
        setObjectName("addHeadDialog");
        setWindowTitle(QString::fromUtf8("添加喷头"));
        // Closing also deletes the dialog, so whoever opens it keeps no pointer to it.
        setAttribute(Qt::WA_DeleteOnClose);
        // The model proposes addresses and ports for the next head. The name is left blank for the
        // operator.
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
            CAddHeadDialogModel::Fields fields = Entered();
            std::string strMessage;
            // The call returns without waiting for the outcome. Reports arrive on another thread,
            // and each is copied into a queued call, because the widgets may be changed only on
            // the dialog's thread.
            const bool bStarted = m_pModel->StartConnectionTest(
                fields,
                [this](const CAddHeadDialogModel::Progress& progress) {
                    // From the test's thread; the dialog waits for it before it goes.
                    QMetaObject::invokeMethod(this, [this, progress] { ShowProgress(progress); }, Qt::QueuedConnection);
                },
                &strMessage);
            // The name is taken back from the fields handed to the model, so the dialog shows the
            // one the model worked with. The add handler does the same.
            SetText(m_pName, fields.strName);
            // Only a test that did not start is reported here; the result of one that did comes
            // through ShowProgress.
            if (!bStarted) ShowMessage(this, strMessage);
        });
        connect(pAdd, &QPushButton::clicked, this, [this] {
            CAddHeadDialogModel::Fields fields = Entered();
            const ActionResult result = m_pModel->AddHead(fields);
            SetText(m_pName, fields.strName);
            ShowMessage(this, result.strMessage);
            // On success the window adds the tree item and the dialog closes. On failure the
            // dialog stays open with its entries, ready to be corrected. The message comes first
            // because the dialog is its parent.
            if (result.nResult == 0) {
                m_onAdded(FromGbk(fields.strName));
                // The deletion that closing brings is deferred by Qt to the event loop, so the
                // object is still valid when this handler returns.
                close();
            }
        });
    }
    // The test thread ends before the dialog's widgets go; its queued
    // reports are dropped with the dialog.
    ~CAddPrintHeadInforDlg() override { m_pModel.reset(); }

private:
    CAddHeadDialogModel::Fields Entered() const {
        // The order must be that of the members of Fields. All five are strings, so the compiler
        // would accept a swapped pair without complaint.
        return {Text(m_pName), Text(m_pLocalAddress), Text(m_pLocalPort), Text(m_pRemoteAddress), Text(m_pRemotePort)};
    }

    // Handles one queued report on the dialog's thread. A percentage of 40 shows the bar at 40; a
    // negative one hides the bar and sets it back to 0 for the next test.
    void ShowProgress(const CAddHeadDialogModel::Progress& progress) {
        SetTextOf(m_pStatus, progress.strStatus);
        if (progress.nPercent < 0) {
            m_pProgress->setVisible(false);
            m_pProgress->setValue(0);
        } else {
            m_pProgress->setVisible(true);
            m_pProgress->setValue(progress.nPercent);
        }
        // Comes last because the box blocks here; status and bar are already up to date behind it.
        if (progress.bDone) ShowMessage(this, progress.strMessage);
    }
    static void SetTextOf(QLabel* pLabel, const std::string& gbk) { pLabel->setText(FromGbk(gbk)); }

    std::unique_ptr<CAddHeadDialogModel> m_pModel;
    std::function<void(const QString&)> m_onAdded;
    QLineEdit *m_pName, *m_pLocalAddress, *m_pLocalPort, *m_pRemoteAddress, *m_pRemotePort;
    QProgressBar* m_pProgress;
    QLabel* m_pStatus;
};

// The main window (103).
class CPrintControllerParams : public QWidget {
public:
    // Creates the pages first, then fills the tree and connects it, because selecting an item
    // loads a page at once. The state callback is set at the end, when the items it updates exist.
    explicit CPrintControllerParams(CEditorModel& model) : m_model(model) {
        setObjectName("editorWindow");
        setWindowTitle(QString::fromUtf8("打印控制器参数"));
        // Closing the window destroys it. The QPointer in the window library's host then reads
        // null, so the next open finds nothing to delete and creates a new window.
        setAttribute(Qt::WA_DeleteOnClose);
        resize(900, 560);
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
        m_pSystem = new CSystemParam(model, m_pPages);
        m_pHead = new CHeadParams(model, m_pPages);
        m_pWaves = new CWaveDlg(model, m_pPages);
        m_pStatus = new CTablePage("statusPage", [&model] { return model.StatusTable(); }, 200, m_pPages);
        m_pErrors = new CTablePage("errorPage", [&model] { return model.ErrorTable(); }, 500, m_pPages);
        m_pErrors->TableWidgetOf()->setColumnWidth(0, 80);
        m_pErrors->TableWidgetOf()->setColumnWidth(1, 250);
        m_pErrors->TableWidgetOf()->setColumnWidth(2, 100);
        // The casts give the braces a single element type; the pages are of different classes, and
        // the list could not be deduced without them.
        for (QWidget* pPage : {static_cast<QWidget*>(m_pSystem), static_cast<QWidget*>(m_pHead),
                               static_cast<QWidget*>(m_pWaves), static_cast<QWidget*>(m_pStatus),
                               static_cast<QWidget*>(m_pErrors)})
            m_pPages->addWidget(pPage);
        auto* pLayout = new QHBoxLayout(this);
        pLayout->addLayout(pLeft);
        pLayout->addWidget(m_pPages, 1);

        for (const TreeItem& item : model.PageTree()) AddTreeItem(FromGbk(item.strText), item.nValue);
        connect(m_pTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* pItem) { ShowPage(pItem); });
        m_pTree->setCurrentItem(m_pTree->topLevelItem(0));
        // Called directly so that the first page is loaded even if selecting the item gave no
        // signal. With an empty tree the item is null, which ShowPage ignores.
        ShowPage(m_pTree->topLevelItem(0));

        connect(pRemove, &QPushButton::clicked, this, [this] { RemoveSelectedHead(); });
        connect(pAdd, &QPushButton::clicked, this, [this] {
            // A new head takes the value after the last one. With two heads at kTreeHeadBase and
            // kTreeHeadBase + 1 the count is 2, so the third gets kTreeHeadBase + 2. This needs
            // the values to run without gaps, which RemoveSelectedHead ensures.
            auto* pDialog = new CAddPrintHeadInforDlg(
                m_model, [this](const QString& name) { AddTreeItem(name, kTreeHeadBase + HeadItemCount()); }, this);
            // Window modality blocks input to the main window, so no head can be removed while one
            // is being added. show returns at once, and the normal event loop goes on delivering
            // the progress reports.
            pDialog->setWindowModality(Qt::WindowModal);
            pDialog->show();
        });
        // The index and the state are copied into the queued call, and the tree is changed on the
        // window's thread. Calls still queued when the window is destroyed are dropped by Qt.
        model.SetStateChangeSink([this](int nBoardIndex, int nState) {
            // From the watcher's thread; the window stops the watcher before it goes.
            QMetaObject::invokeMethod(this, [this, nBoardIndex, nState] { OnStateChanged(nBoardIndex, nState); },
                                      Qt::QueuedConnection);
        });
    }
    // Left to Qt, the children would be deleted only in the QWidget destructor, when this class's
    // part of the object is already gone, although the dialog's callback reaches into it.
    ~CPrintControllerParams() override {
        // Children (an add-head dialog and its connection test) go first.
        for (QDialog* pDialog : findChildren<QDialog*>()) delete pDialog;
        // This clears whatever callback the model holds. A second window must therefore not be
        // created over the same model before the first is destroyed, or the first would detach the
        // second's callback here.
        m_model.SetStateChangeSink({});
    }

private:
    // The value kept under UserRole is the item's identity: one of the fixed page numbers, or
    // kTreeHeadBase plus the board index. The text is for display only and may change with the
    // head's state.
    void AddTreeItem(const QString& text, int nValue) {
        auto* pItem = new QTreeWidgetItem(m_pTree, QStringList{text});
        pItem->setData(0, Qt::UserRole, nValue);
    }
    // Adds 1 for each item whose value is at least kTreeHeadBase. The fixed pages must therefore
    // have values below it.
    int HeadItemCount() const {
        int n = 0;
        for (int i = 0; i < m_pTree->topLevelItemCount(); ++i)
            n += m_pTree->topLevelItem(i)->data(0, Qt::UserRole).toInt() >= kTreeHeadBase;
        return n;
    }
    // Returns null when no item has this board index, for instance when the head was removed while
    // a report about it was still queued.
    QTreeWidgetItem* HeadItem(int nBoardIndex) const {
        for (int i = 0; i < m_pTree->topLevelItemCount(); ++i)
            if (m_pTree->topLevelItem(i)->data(0, Qt::UserRole).toInt() == kTreeHeadBase + nBoardIndex)
                return m_pTree->topLevelItem(i);
        return nullptr;
    }

    // Settings pages are loaded before they are brought to the front, so old values do not flash
    // up. The two table pages need no call here, as they load themselves when shown.
    void ShowPage(QTreeWidgetItem* pItem) {
        if (pItem == nullptr) return;
        const int nValue = pItem->data(0, Qt::UserRole).toInt();
        switch (nValue) {
        case kTreeSystem: m_pSystem->Load(); m_pPages->setCurrentWidget(m_pSystem); break;
        case kTreeWaveforms: m_pWaves->Load(); m_pPages->setCurrentWidget(m_pWaves); break;
        case kTreeStatus: m_pPages->setCurrentWidget(m_pStatus); break;
        case kTreeErrors: m_pPages->setCurrentWidget(m_pErrors); break;
        // Any other value counts as a head: kTreeHeadBase + 2 loads board index 2. A new fixed
        // page needs its own case above, or it would be taken for a head.
        default: m_pHead->Load(nValue - kTreeHeadBase); m_pPages->setCurrentWidget(m_pHead); break;
        }
    }

    void RemoveSelectedHead() {
        QTreeWidgetItem* pItem = m_pTree->currentItem();
        if (pItem == nullptr) return;
        const int nValue = pItem->data(0, Qt::UserRole).toInt();
        // With a fixed page selected there is no head to remove, and the click has no effect.
        if (nValue < kTreeHeadBase) return;
        // The model is given the tree value here, not the board index that the head page works
        // with.
        const ActionResult result = m_model.RemoveHead(nValue);
        if (result.nResult == 0) {
            // Deleting the item takes it out of the tree and moves the selection to another one.
            // That can load a page while the values are still the old ones, which is why ShowPage
            // is called again after the renumbering.
            delete pItem;
            for (int i = 0; i < m_pTree->topLevelItemCount(); ++i) {
                QTreeWidgetItem* pOther = m_pTree->topLevelItem(i);
                const int nOther = pOther->data(0, Qt::UserRole).toInt();
                // Closes the gap so that values go on matching board indexes. With heads at base,
                // base + 1 and base + 2, removing the middle one turns base + 2 into base + 1;
                // left alone, it would address board index 2 when only 0 and 1 remain.
                if (nOther > nValue) pOther->setData(0, Qt::UserRole, nOther - 1);
            }
            ShowPage(m_pTree->currentItem());
        }
        ShowMessage(this, result.strMessage);
    }

    // Runs on the window's thread from the queued call. Only the item's text changes; a head page
    // that is open is not reloaded, so edits in progress survive. A missing item or an empty text
    // leaves the tree as it is.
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
};

}  // namespace

// The window has no parent and is not shown yet; showing it is up to the caller. As it deletes
// itself when closed, the caller should hold it in a QPointer and not in a plain pointer, and must
// destroy an earlier window over the same model first.
QWidget* CreateMainWindow(CEditorModel& model) { return new CPrintControllerParams(model); }

}  // namespace printport::editor::view
