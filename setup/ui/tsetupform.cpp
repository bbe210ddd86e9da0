/*
 * Shows SetupState as a Qt dialog and keeps no settings of its own. Mixer type clicks, list picks
 * and batch size edits go through handle(), which runs the state's handler, shows an error if it
 * throws and then calls mirror() to copy the state into the widgets. The check boxes and the typed
 * output path are written straight to the state. While mirror() runs, blocked signals and
 * m_mirroring keep its changes from coming back as user input. Each show event loads the state
 * again, and OK closes the window only after the state has been saved.
 */
#include "setup/ui/tsetupform.h"

#include "common/ui/digitsvalidator.h"
#include "common/ui/objectnames.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStatusBar>

#include <algorithm>

namespace setup {

namespace {

QString qt(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

void fillCombo(QComboBox* combo, const ChoiceList& list)
{
    const QSignalBlocker blocker(combo);
    QStringList items;
    for (const std::string& item : list.items) {
        items << qt(item);
    }
    bool same = combo->count() == items.size();
    for (int i = 0; same && i < items.size(); ++i) {
        same = combo->itemText(i) == items[i];
    }
    if (!same) {
        combo->clear();
        combo->addItems(items);
    }
    // Set last, because filling an empty combo box makes Qt choose its first entry; -1 shows no
    // choice.
    combo->setCurrentIndex(list.itemIndex);
}

void mirrorCheck(QCheckBox* box, const CheckState& state)
{
    const QSignalBlocker blocker(box);
    box->setVisible(state.visible);
    box->setEnabled(state.enabled);
    box->setChecked(state.checked);
}

// A field row: the label right-aligned so that it ends at x = 106, the field from x = 120. The label
// takes the room its text needs, to the left up to the dialog's edge; a caption wider than that (the
// longer output captions at the default font) breaks between words, centred on the field's row.
void placeRow(QLabel* label, QWidget* field, int top, int fieldWidth, int labelLeft = 0)
{
    constexpr int kRowHeight = 21;
    const QFontMetrics metrics = label->fontMetrics();
    const QMargins margins = label->contentsMargins();
    // An indent that was never set is -1, so max() counts it as 0 instead of narrowing the label.
    const int chrome = margins.left() + margins.right() + 2 * std::max(0, label->indent()) + 2 * label->margin();
    const int oneLine = metrics.horizontalAdvance(label->text()) + chrome;
    // With labelLeft 0 the label is at least 106 wide, so a text of 80 gives a label from 0 to
    // 106. A text of 130 is over the limit and wraps within 106.
    int width = std::max(SetupState::kLabelRight - labelLeft, oneLine);
    int height = kRowHeight;
    const bool wraps = width > SetupState::kLabelRight;
    label->setWordWrap(wraps);
    if (wraps) {
        width = SetupState::kLabelRight;
        const QRect needed = metrics.boundingRect(QRect(0, 0, width - chrome, 10 * kRowHeight),
                                                  Qt::AlignRight | Qt::TextWordWrap, label->text());
        height = std::max(kRowHeight, needed.height() + margins.top() + margins.bottom() + 2 * label->margin());
    }
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A taller label grows evenly up and down: at height 31 it starts (31 - 21) / 2 = 5 above the
    // row.
    label->setGeometry(SetupState::kLabelRight - width, top - (height - kRowHeight) / 2, width, height);
    field->setGeometry(SetupState::kFieldLeft, top, fieldWidth, kRowHeight);
}

// Shows the wait cursor for as long as the object lives, so it also goes away when an exception
// leaves the scope. The destructor checks first, since code run meanwhile may already have removed
// the override.
class WaitCursor final
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor()
    {
        if (QApplication::overrideCursor() != nullptr) {
            QApplication::restoreOverrideCursor();
        }
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

// The window flags leave a title bar without a close button. The two optional boxes are created
// only when the variant has them, so the later connects and mirror() test for null.
TSetupForm::TSetupForm(SetupState& state, common::Prompts& prompts, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      RadioGroup1(new QGroupBox(QStringLiteral("Mixer Type"), this)),
      CheckBox1(new QCheckBox(QStringLiteral("Export formulas"), this)),
      Label1(new QLabel(QStringLiteral("AS/400"), this)), ComboBox1(new QComboBox(this)),
      Label2(new QLabel(QStringLiteral("Data Library"), this)), ComboBox2(new QComboBox(this)),
      Label3(new QLabel(QStringLiteral("Default Batch Size"), this)), MaskEdit1(new QLineEdit(this)),
      Label4(new QLabel(QStringLiteral("SABRE Output file"), this)), Edit1(new QLineEdit(this)),
      BitBtn3(new QPushButton(QStringLiteral("Browse"), this)),
      CheckBox2(new QCheckBox(QStringLiteral("Show load size and batch size in lbs:"), this)),
      BitBtn1(new QPushButton(QStringLiteral("OK"), this)), BitBtn2(new QPushButton(QStringLiteral("Cancel"), this)),
      StatusBar1(new QStatusBar(this)), Memo1(new QPlainTextEdit(this)), m_state(state), m_prompts(prompts),
      m_mixerTypes(new QButtonGroup(this))
{
    const SetupVariant& variant = state.variant();
    setObjectName(QStringLiteral("SetupForm"));
    setWindowTitle(QStringLiteral("Setup"));
    setFixedSize(variant.clientWidth, variant.clientHeight);
    // The rows are laid out for a small dialog font, as the labels must end at x = 106.
    QFont small = font();
    // Must come before placeRow(), which measures each caption in the font its label inherits from
    // the dialog.
    small.setPointSize(8);
    setFont(small);

    const int groupHeight = 24 + 24 * static_cast<int>(variant.mixerTypes.size());
    RadioGroup1->setGeometry(8, 8, 190, groupHeight);
    int id = 0;
    for (const std::string& item : variant.mixerTypes) {
        auto* button = new QRadioButton(qt(item), RadioGroup1);
        button->setGeometry(12, 20 + 24 * id, 170, 20);
        // The id equals the position in mixerTypes and in mixerTypeButtons; idClicked hands it to
        // chooseMixerType(), and mirror() uses the same number to find the button.
        m_mixerTypes->addButton(button, id++);
        mixerTypeButtons.push_back(button);
    }
    if (variant.hasBaseFormula) {
        cbBaseFormula = new QCheckBox(QStringLiteral("Update Base Formula"), this);
        cbBaseFormula->setGeometry(210, 16, 165, 20);
    }
    CheckBox1->setGeometry(210, 8 + groupHeight / 2 - 10, 165, 20);
    if (variant.hasExportDrugs) {
        cbExportDrugs = new QCheckBox(QStringLiteral("Export drugs"), this);
        cbExportDrugs->setGeometry(210, groupHeight - 16, 165, 20);
    }

    // The rows below follow the group's height: four types give 24 + 24 * 4 = 120 and a first row
    // at 142, three give 96 and 118.
    m_fieldTop = 8 + groupHeight + 14;
    placeRow(Label1, ComboBox1, m_fieldTop, 180);
    placeRow(Label2, ComboBox2, m_fieldTop + 32, 180);
    placeRow(Label3, MaskEdit1, m_fieldTop + 64, 60);
    placeRow(Label4, Edit1, m_fieldTop + 96, 233);
    BitBtn3->setGeometry(SetupState::kFieldLeft, m_fieldTop + 122, 75, 25);
    CheckBox2->setGeometry(16, m_fieldTop + 156, 300, 20);
    const int buttonsTop = m_fieldTop + 188;
    BitBtn1->setGeometry(variant.clientWidth / 2 - 90, buttonsTop, 80, 27);
    BitBtn2->setGeometry(variant.clientWidth / 2 + 10, buttonsTop, 80, 27);
    StatusBar1->setGeometry(0, variant.clientHeight - 19, variant.clientWidth, 19);
    StatusBar1->setSizeGripEnabled(false);
    Memo1->setVisible(false);
    common::setObjectNames({{RadioGroup1, "RadioGroup1"},
                            {cbBaseFormula, "cbBaseFormula"},
                            {CheckBox1, "CheckBox1"},
                            {cbExportDrugs, "cbExportDrugs"},
                            {Label1, "Label1"},
                            {ComboBox1, "ComboBox1"},
                            {Label2, "Label2"},
                            {ComboBox2, "ComboBox2"},
                            {Label3, "Label3"},
                            {MaskEdit1, "MaskEdit1"},
                            {Label4, "Label4"},
                            {Edit1, "Edit1"},
                            {BitBtn3, "BitBtn3"},
                            {CheckBox2, "CheckBox2"},
                            {BitBtn1, "BitBtn1"},
                            {BitBtn2, "BitBtn2"},
                            {StatusBar1, "StatusBar1"},
                            {Memo1, "Memo1"}});
    Memo1->setReadOnly(true);

    ComboBox1->setEditable(false);
    ComboBox2->setEditable(false);
    // A validator checks typing but not setText(), so mirror() can still show the initial five
    // spaces or a longer stored number.
    MaskEdit1->setValidator(new common::DigitsValidator(5, MaskEdit1));
    BitBtn1->setDefault(true);

    // Tab order: AS/400, mixer type, Data Library, OK, Cancel, batch size, output, Browse, the boxes.
    std::vector<QWidget*> order{ComboBox1};
    order.insert(order.end(), mixerTypeButtons.begin(), mixerTypeButtons.end());
    order.insert(order.end(), {ComboBox2, BitBtn1, BitBtn2, MaskEdit1, Edit1, BitBtn3});
    for (QWidget* box : std::initializer_list<QWidget*>{cbBaseFormula, CheckBox1, cbExportDrugs, CheckBox2}) {
        if (box != nullptr) {
            order.push_back(box);
        }
    }
    // setTabOrder() puts the second widget right after the first, so the chain has to be built
    // from the front.
    for (std::size_t i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }

    // idClicked and activated are not sent for changes made by setChecked() or setCurrentIndex(),
    // so mirror() does not set them off. activated also comes when the current entry is picked
    // again, which runs the state's handler once more.
    connect(m_mixerTypes, &QButtonGroup::idClicked, this,
            [this](int index) { handle([&] { m_state.chooseMixerType(index); }); });
    connect(ComboBox1, &QComboBox::activated, this,
            [this](int index) { handle([&] { m_state.chooseSystem(index); }); });
    connect(ComboBox2, &QComboBox::activated, this,
            [this](int index) { handle([&] { m_state.chooseLibrary(index); }); });
    // textChanged is also sent for setText(), so m_mirroring tells mirror()'s own update from
    // typing. Without it the text would be parsed again, and a stored -5 would turn into 0 just by
    // being shown.
    connect(MaskEdit1, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!m_mirroring) {
            handle([&] { m_state.editBatchSize(text.toStdString()); });
        }
    });
    connect(Edit1, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_state.outputPath = text.toStdString(); });
    if (cbBaseFormula != nullptr) {
        connect(cbBaseFormula, &QCheckBox::toggled, this, [this](bool on) { m_state.baseFormula.checked = on; });
    }
    if (cbExportDrugs != nullptr) {
        connect(cbExportDrugs, &QCheckBox::toggled, this, [this](bool on) { m_state.exportDrugs.checked = on; });
    }
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) { m_state.exportFormulas.checked = on; });
    connect(CheckBox2, &QCheckBox::toggled, this, [this](bool on) { m_state.loadLbs = on; });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    // Gives the chosen path, or nothing on cancel. A current output that is a folder is opened
    // itself; "/data/out/feed.csv" opens /data/out with feed.csv selected if that folder exists. A
    // relative or empty path, or one in a missing folder, opens the browse folder instead.
    m_chooseFile = [this](const std::string& fileName, const std::string& folder) -> std::optional<std::string> {
        QFileDialog dialog(this, QStringLiteral("SABREpc/plc output file"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // The chooser opens where the current output is, when that folder exists.
        const QFileInfo current(qt(fileName));
        if (current.isAbsolute() && current.isDir()) {
            dialog.setDirectory(current.absoluteFilePath());
        } else if (current.isAbsolute() && current.absoluteDir().exists()) {
            dialog.setDirectory(current.absolutePath());
            dialog.selectFile(current.fileName());
        } else {
            dialog.setDirectory(qt(folder));
            dialog.selectFile(fileName.empty() ? QStringLiteral("feedorder.csv") : qt(fileName));
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return std::nullopt;
        }
        return dialog.selectedFiles().constFirst().toStdString();
    };
    // Comes after m_fieldTop is set, because mirror() places the output row by it.
    mirror();
}

bool TSetupForm::run()
{
    return exec() == QDialog::Accepted;
}

// The inner block ends the wait cursor before the widgets are updated. mirror() runs after an
// error as well, because the handler may have changed part of the state before it threw.
// Exceptions other than common::Error pass through.
void TSetupForm::handle(const std::function<void()>& handler)
{
    {
        const WaitCursor wait;
        try {
            handler();
        } catch (const common::Error& error) {
            m_prompts.showError(error.what());
        }
    }
    mirror();
}

void TSetupForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TSetupForm::FormShow()
{
    handle([this] { m_state.load(); });
}

// Cancelling the chooser changes nothing. Typed text is already in outputPath, so the chooser
// starts from what the field shows.
void TSetupForm::BitBtn3Click()
{
    const std::optional<std::string> chosen = m_chooseFile(m_state.outputPath, m_state.browseFolder);
    if (chosen) {
        m_state.chooseOutputPath(*chosen);
        mirror();
    }
}

// Not run through handle(), as success must close the window and failure must leave it open.
// m_state.accept() saves; the accept() at the end is QDialog's and ends exec().
void TSetupForm::BitBtn1Click()
{
    try {
        m_state.accept();
    } catch (const common::Error& error) {
        m_prompts.showError(error.what());
        return;
    }
    accept();
}

void TSetupForm::mirror()
{
    m_mirroring = true;
    {
        const QSignalBlocker blocker(m_mixerTypes);
        const int index = m_state.mixerType;
        if (index >= 0 && static_cast<std::size_t>(index) < mixerTypeButtons.size()) {
            mixerTypeButtons[static_cast<std::size_t>(index)]->setChecked(true);
        } else {
            // An exclusive group does not let its checked button be unticked, so the rule is
            // lifted while all are cleared for a type of -1.
            m_mixerTypes->setExclusive(false);
            for (QRadioButton* button : mixerTypeButtons) {
                button->setChecked(false);
            }
            m_mixerTypes->setExclusive(true);
        }
    }
    if (cbBaseFormula != nullptr) {
        mirrorCheck(cbBaseFormula, m_state.baseFormula);
    }
    mirrorCheck(CheckBox1, m_state.exportFormulas);
    if (cbExportDrugs != nullptr) {
        mirrorCheck(cbExportDrugs, m_state.exportDrugs);
    }
    fillCombo(ComboBox1, m_state.systemList);
    fillCombo(ComboBox2, m_state.libraryList);
    // setText() moves the cursor to the end, and mirror() follows each keystroke here, so the
    // field is written only when it differs.
    if (MaskEdit1->text().toStdString() != m_state.batchSizeText) {
        MaskEdit1->setText(qt(m_state.batchSizeText));
    }
    Label4->setText(qt(m_state.outputLabel));
    // The label keeps its right edge at 106 and is sized from its caption; m_state.outputLabelLeft is
    // where a label of the design font starts, so a wider font may use the room to its left.
    placeRow(Label4, Edit1, m_fieldTop + 96, 233);
    if (Edit1->text().toStdString() != m_state.outputPath) {
        Edit1->setText(qt(m_state.outputPath));
    }
    {
        const QSignalBlocker blocker(CheckBox2);
        CheckBox2->setChecked(m_state.loadLbs);
    }
    BitBtn1->setEnabled(m_state.okEnabled);
    QStringList lines;
    for (const std::string& line : m_state.sectionLines) {
        lines << qt(line);
    }
    // The constructor hid Memo1; it holds the section's lines as GetIniInfo() last read them.
    Memo1->setPlainText(lines.join(QLatin1Char('\n')));
    m_mirroring = false;
}

} // namespace setup
