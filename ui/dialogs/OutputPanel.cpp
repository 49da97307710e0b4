/*
 * Builds the panel where the user picks an output format, size, frame rate, quality and AVI codec,
 * and turns those controls into OutputSettings and back. Two setting groups share one place: one
 * for AVI, one for the other formats. Selecting a radio button, by the user or by code, runs a
 * handler that updates the shared panel values, tells the host the file extension where the format
 * changed, and resets the boxes. Code that loads values therefore selects the buttons first and
 * writes the box texts afterwards. Typed sizes and rates are filtered key by key and checked again
 * when the box is left.
 */
#include "OutputPanel.h"

#include "FormBuild.h"
#include "OutputName.h"
#include "OutputSettings.h"
#include "Platform.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <cmath>

using namespace FormBuild;

// Qt refuses to uncheck the checked button of an auto-exclusive group, so exclusivity is lifted
// for the moment of the change and then restored. The toggled signal this sends carries false,
// which the panel's handlers ignore.
void DeselectRadio(QRadioButton *button)
{
    const bool exclusive = button->autoExclusive();
    button->setAutoExclusive(false);
    button->setChecked(false);
    button->setAutoExclusive(exclusive);
}

// Keeps references to the values and the host, so both must outlive the panel. The starting state
// is set before any signal is connected, so building the panel calls neither the host nor the
// engine and leaves the values as they were passed in.
OutputPanel::OutputPanel(TPanelValues &values, OutputHost &host, MclHandle engine,
                         bool closeListOnMatch, QWidget *parent)
    : QWidget(parent), m_values(values), m_host(host), m_engine(engine),
      m_closeListOnMatch(closeListOnMatch)
{
    setObjectName(QStringLiteral("OutputPanel"));
    resize(603, 184);

    // Item 0 of the size and rate lists is the entry for the source's own value. It holds just the
    // suffix until SetSourceEntries puts a number before it, and other methods reset a box by
    // copying item 0, so it must stay first.
    const QStringList widths{SourceEntrySuffix, QStringLiteral("160"), QStringLiteral("176"), QStringLiteral("320"),
                             QStringLiteral("352"), QStringLiteral("640")};
    const QStringList heights{SourceEntrySuffix, QStringLiteral("120"), QStringLiteral("144"), QStringLiteral("240"),
                              QStringLiteral("288"), QStringLiteral("480")};
    const QStringList rates{SourceEntrySuffix, QStringLiteral("23.976"), QStringLiteral("24"), QStringLiteral("25"),
                            QStringLiteral("29"), QStringLiteral("29.97"), QStringLiteral("30"),
                            QStringLiteral("50"), QStringLiteral("60")};

    GroupBox7 = groupBox(this, "GroupBox7", QStringLiteral("Convert to"), QRect(0, 0, 106, 184));
    r1 = radio(GroupBox7, "r1", QStringLiteral("DVD "), QRect(15, 23, 66, 18));
    r2 = radio(GroupBox7, "r2", Format::Avi, QRect(15, 49, 66, 17));
    r3 = radio(GroupBox7, "r3", Format::Vcd, QRect(15, 76, 66, 17));
    r4 = radio(GroupBox7, "r4", Format::Svcd, QRect(15, 103, 74, 17));
    r5 = radio(GroupBox7, "r5", Format::Mpeg1, QRect(15, 130, 82, 17));
    r6 = radio(GroupBox7, "r6", Format::Mpeg2, QRect(15, 157, 82, 17));
    // No handler runs yet, which is why the matching box texts and the disabled state are set by
    // hand below.
    r1->setChecked(true);

    GroupBox1 = groupBox(this, "GroupBox1", QStringLiteral("Setting"), QRect(114, 0, 489, 184));
    Label8 = label(GroupBox1, "Label8", QStringLiteral("TV Format:"), 36, 26);
    R11 = radio(GroupBox1, "R11", QStringLiteral("NTSC"), QRect(113, 25, 72, 17));
    r12 = radio(GroupBox1, "r12", QStringLiteral("PAL"), QRect(197, 25, 57, 17));
    R11->setChecked(true);
    Bevel2 = line(GroupBox1, "Bevel2", QFrame::HLine, QRect(31, 56, 240, 2));
    Label9 = label(GroupBox1, "Label9", QStringLiteral("Width"), 37, 84);
    ComboBox1 = combo(GroupBox1, "ComboBox1", QRect(83, 82, 110, 23), widths, true);
    Label10 = label(GroupBox1, "Label10", QStringLiteral("Height"), 36, 132);
    ComboBox2 = combo(GroupBox1, "ComboBox2", QRect(83, 129, 110, 23), heights, true);
    Label11 = label(GroupBox1, "Label11", QStringLiteral("Framerate"), 238, 84);
    ComboBox3 = combo(GroupBox1, "ComboBox3", QRect(296, 82, 110, 23), rates, true);
    Label16 = label(GroupBox1, "Label16", QStringLiteral("Quality"), 238, 132);
    ComboBox4 = combo(GroupBox1, "ComboBox4", QRect(296, 129, 110, 23),
                      {QStringLiteral("Fast"), QStringLiteral("High")}, false);
    ComboBox4->setCurrentIndex(0);
    ComboBox1->setEditText(QStringLiteral("720"));
    ComboBox2->setEditText(QStringLiteral("480"));
    ComboBox3->setEditText(QStringLiteral("30"));
    for (QComboBox *c : {ComboBox1, ComboBox2, ComboBox3})
        c->setEnabled(false);

    // Lies on the same rectangle as GroupBox1; bringToFront decides which of the two is seen.
    GroupBox2 = groupBox(this, "GroupBox2", QStringLiteral("Setting"), QRect(114, 0, 489, 184));
    Label17 = label(GroupBox2, "Label17", QStringLiteral("Codec"), 13, 31);
    RadioButton1 = radio(GroupBox2, "RadioButton1", QStringLiteral("DivX"), QRect(20, 60, 113, 17));
    RadioButton2 = radio(GroupBox2, "RadioButton2", QStringLiteral("XviD"), QRect(20, 86, 113, 17));
    RadioButton1->setChecked(true);
    ComboBox5 = combo(GroupBox2, "ComboBox5", QRect(23, 114, 234, 23), {}, false);
    BitBtn8 = named<QPushButton>(GroupBox2, "BitBtn8");
    BitBtn8->setText(QStringLiteral("Configue"));
    BitBtn8->setGeometry(181, 145, 75, 25);
    Bevel3 = line(GroupBox2, "Bevel3", QFrame::VLine, QRect(273, 26, 2, 142));
    Label18 = label(GroupBox2, "Label18", QStringLiteral("Width"), 299, 41);
    ComboBox7 = combo(GroupBox2, "ComboBox7", QRect(351, 36, 110, 23), widths, true);
    Label19 = label(GroupBox2, "Label19", QStringLiteral("Height"), 299, 77);
    ComboBox8 = combo(GroupBox2, "ComboBox8", QRect(351, 73, 110, 23), heights, true);
    Label20 = label(GroupBox2, "Label20", QStringLiteral("Framerate"), 292, 114);
    ComboBox9 = combo(GroupBox2, "ComboBox9", QRect(351, 111, 110, 23), rates, true);
    ComboBox7->setEditText(QStringLiteral("720"));
    ComboBox8->setEditText(QStringLiteral("480"));
    ComboBox9->setEditText(QStringLiteral("30"));
    // A hidden twin of ComboBox5: row i holds the numeric code of the codec named in row i there.
    // The two must be filled, cleared and indexed together.
    ComboBox6 = combo(GroupBox2, "ComboBox6", QRect(16, 243, 145, 23), {}, false);
    ComboBox6->hide();
    bringToFront(GroupBox1);

    // Each call places its second widget right after its first, so the calls build a chain and
    // their order matters. The Tab key goes from r4 to r6 and then to r5.
    setTabOrder(r1, r2);
    setTabOrder(r2, r3);
    setTabOrder(r3, r4);
    setTabOrder(r4, r6);
    setTabOrder(r6, r5);
    setTabOrder(R11, r12);
    setTabOrder(r12, ComboBox1);
    setTabOrder(ComboBox1, ComboBox2);
    setTabOrder(ComboBox2, ComboBox3);
    setTabOrder(ComboBox3, ComboBox4);
    setTabOrder(ComboBox5, BitBtn8);
    setTabOrder(BitBtn8, ComboBox7);
    setTabOrder(ComboBox7, ComboBox8);
    setTabOrder(ComboBox8, ComboBox9);
    setTabOrder(ComboBox9, RadioButton1);
    setTabOrder(RadioButton1, RadioButton2);

    // toggled is used rather than clicked so that a selection made by setChecked runs the handler
    // too. It fires for the button being switched off as well, hence the test. Checking a button
    // that is already checked sends nothing, and code that relies on a handler has to allow for
    // that.
    const auto onSelect = [this](QRadioButton *b, void (OutputPanel::*handler)()) {
        connect(b, &QRadioButton::toggled, this, [this, handler](bool on) {
            if (on)
                (this->*handler)();
        });
    };
    onSelect(r1, &OutputPanel::r1Click);
    onSelect(r2, &OutputPanel::r2Click);
    onSelect(r3, &OutputPanel::r3Click);
    onSelect(r4, &OutputPanel::r4Click);
    onSelect(r5, &OutputPanel::r5Click);
    onSelect(r6, &OutputPanel::r6Click);
    onSelect(R11, &OutputPanel::R11Click);
    onSelect(r12, &OutputPanel::r12Click);
    onSelect(RadioButton1, &OutputPanel::RadioButton1Click);
    onSelect(RadioButton2, &OutputPanel::RadioButton2Click);
    // activated: the user's pick only, never a selection made by code.
    connect(ComboBox5, &QComboBox::activated, this, [this] { ComboBox5Change(); });
    connect(BitBtn8, &QPushButton::clicked, this, [this] { BitBtn8Click(); });
    // An editable combo box takes the focus on behalf of its line edit, so the filter sits on the
    // box itself to see the typed keys and the loss of focus.
    for (QComboBox *c : {ComboBox1, ComboBox2, ComboBox3, ComboBox7, ComboBox8, ComboBox9})
        c->installEventFilter(this);
    // While the list is open, its view receives the keys, not the combo box.
    ComboBox5->view()->installEventFilter(this);
}

bool OutputPanel::isSizeBox(QObject *o) const
{
    return o == ComboBox1 || o == ComboBox2 || o == ComboBox7 || o == ComboBox8;
}

bool OutputPanel::isRateBox(QObject *o) const
{
    return o == ComboBox3 || o == ComboBox9;
}

// Does three jobs: drops unsuitable characters in the size and rate boxes, checks such a box when
// it is left, and closes the codec list once a full name has been typed. Returning true swallows
// the event; otherwise it goes on to the widget as usual.
bool OutputPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (isSizeBox(watched) || isRateBox(watched)) {
        if (event->type() == QEvent::KeyPress) {
            const QString text = static_cast<QKeyEvent *>(event)->text();
            // Only typed characters are judged; Enter, Tab and the like keep their usual work.
            if (text.size() == 1 && text[0].isPrint()) {
                // The letter "a" is dropped in all these boxes, while "." is dropped in a size box
                // and let through in a rate box.
                const bool pass = isSizeBox(watched) ? ComboBox1KeyPress(text[0]) : ComboBox3KeyPress(text[0]);
                if (!pass)
                    return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // Opening the box's own list or switching windows is not leaving the box.
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
                auto *box = static_cast<QComboBox *>(watched);
                if (isSizeBox(watched))
                    ComboBox1Exit(box);
                else
                    ComboBox3Exit(box);
            }
        }
    } else if (m_closeListOnMatch && watched == ComboBox5->view() && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent *>(event)->text();
        if (text.size() == 1 && text[0].isPrint()) {
            // Characters add up to one search text as long as they come quickly; a longer pause
            // starts a new one. For an entry "Abc", typing a, b, c in a row matches at c, but a
            // pause after a leaves "bc", which matches nothing.
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            if (now - m_listSearchTime > QApplication::keyboardInputInterval())
                m_listSearch.clear();
            m_listSearchTime = now;
            m_listSearch += text;
            for (int i = 0; i < ComboBox5->count(); ++i) {
                // The whole name must match, apart from case, and the first match ends the search.
                // With entries "Ab" and "Abc", the list closes at "Ab" before the c can be typed.
                if (ComboBox5->itemText(i).compare(m_listSearch, Qt::CaseInsensitive) == 0) {
                    m_listSearch.clear();
                    // Selecting by code does not send activated, so the change handler is called
                    // directly. The index must be set first because the handler reads it.
                    ComboBox5->setCurrentIndex(i);
                    ComboBox5->hidePopup();
                    ComboBox5Change();
                    return true;
                }
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Compares with '0' to '9' instead of asking isDigit, which would also accept the digits of other
// scripts.
bool OutputPanel::ComboBox1KeyPress(QChar key)
{
    return key == QChar(8) || (key >= QLatin1Char('0') && key <= QLatin1Char('9'));
}

bool OutputPanel::ComboBox3KeyPress(QChar key)
{
    return ComboBox1KeyPress(key) || key == QLatin1Char('.');
}

// Accepts whole numbers from 1 to 1024 and otherwise puts the source entry back: an empty box, "0"
// or "1025" all end as item 0. Pasted text does not pass the key filter, so this check is still
// needed. A box that already shows item 0 does not change.
void OutputPanel::ComboBox1Exit(QComboBox *box)
{
    bool ok = false;
    const int value = box->currentText().toInt(&ok);
    if (!ok || value < 1 || value > 1024)
        box->setEditText(box->itemText(0));
}

void OutputPanel::ComboBox3Exit(QComboBox *box)
{
    bool ok = false;
    const double value = box->currentText().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 1 || value > 600)
        box->setEditText(box->itemText(0));
}

// Applies the check for leaving a box to the one that still has the focus and so has not been
// checked yet. Settings() reads the texts as they stand, so this belongs before it when the user
// may still be typing.
void OutputPanel::CheckFocusedBox()
{
    QWidget *focus = QApplication::focusWidget();
    for (QComboBox *c : {ComboBox1, ComboBox2, ComboBox7, ComboBox8})
        if (focus == c)
            ComboBox1Exit(c);
    for (QComboBox *c : {ComboBox3, ComboBox9})
        if (focus == c)
            ComboBox3Exit(c);
}

// Writes only the boxes of GroupBox1; the AVI boxes have no preset. It works on disabled boxes as
// well, which matters because the fixed formats lock them.
void OutputPanel::setPreset(const QString &format, bool ntsc)
{
    const FormatPreset p = FixedPreset(format, ntsc);
    ComboBox1->setEditText(QString::number(p.width));
    ComboBox2->setEditText(QString::number(p.height));
    ComboBox3->setEditText(QString::number(p.frameRate));
}

void OutputPanel::bringToFront(QGroupBox *group)
{
    // The other group lies exactly behind: hidden too, so the keyboard cannot reach into it.
    QGroupBox *other = group == GroupBox1 ? GroupBox2 : GroupBox1;
    group->show();
    group->raise();
    other->hide();
}

// The common part of the five formats other than AVI. The new format is stored before the host is
// called, so the shared values already hold it by then. With fixedSize the boxes show the preset
// for the chosen TV format and are locked; without it they are opened and show the source entries.
void OutputPanel::mpegFamilyClick(const QString &format, bool fixedSize)
{
    m_values.ConvertTo = format;
    m_host.ChangeOutput(QStringLiteral("mpg"));
    if (fixedSize) {
        if (R11->isChecked())
            setPreset(format, true);
        else if (r12->isChecked())
            setPreset(format, false);
        for (QComboBox *c : {ComboBox1, ComboBox2, ComboBox3})
            c->setEnabled(false);
    } else {
        for (QComboBox *c : {ComboBox1, ComboBox2, ComboBox3}) {
            c->setEnabled(true);
            c->setEditText(c->itemText(0));
        }
    }
    // Quality goes back to "Fast" on each such change, so a stored quality has to be applied after
    // the format button.
    ComboBox4->setCurrentIndex(0);
    bringToFront(GroupBox1);
}

void OutputPanel::r1Click()
{
    mpegFamilyClick(Format::Dvd, true);
}

// Resets the AVI boxes to the source entries, which are the same text in both groups because
// SetSourceEntries fills them in pairs. The codec list is filled the first time AVI is selected;
// later calls to chooseCodec return at once.
void OutputPanel::r2Click()
{
    m_values.ConvertTo = Format::Avi;
    m_host.ChangeOutput(QStringLiteral("avi"));
    ComboBox7->setEditText(ComboBox1->itemText(0));
    ComboBox8->setEditText(ComboBox2->itemText(0));
    ComboBox9->setEditText(ComboBox3->itemText(0));
    bringToFront(GroupBox2);
    chooseCodec();
}

void OutputPanel::r3Click()
{
    mpegFamilyClick(Format::Vcd, true);
}

void OutputPanel::r4Click()
{
    mpegFamilyClick(Format::Svcd, true);
}

void OutputPanel::r5Click()
{
    mpegFamilyClick(Format::Mpeg1, false);
}

void OutputPanel::r6Click()
{
    mpegFamilyClick(Format::Mpeg2, false);
}

// Only the fixed formats depend on the TV choice. With AVI, MPEG-1 or MPEG-2 selected no branch
// applies, so sizes the user has entered stay.
void OutputPanel::R11Click()
{
    if (r1->isChecked())
        setPreset(Format::Dvd, true);
    else if (r3->isChecked())
        setPreset(Format::Vcd, true);
    else if (r4->isChecked())
        setPreset(Format::Svcd, true);
}

void OutputPanel::r12Click()
{
    if (r1->isChecked())
        setPreset(Format::Dvd, false);
    else if (r3->isChecked())
        setPreset(Format::Vcd, false);
    else if (r4->isChecked())
        setPreset(Format::Svcd, false);
}

void OutputPanel::SetSourceEntries(const QString &width, const QString &height, const QString &rate)
{
    // Changing the text of the current item also rewrites the line edit, so the shown text is
    // saved and put back. A box that shows an older source entry keeps it until someone sets its
    // text.
    const auto replaceItem0 = [](QComboBox *c, const QString &text) {
        const QString shown = c->currentText();
        c->setItemText(0, text + SourceEntrySuffix);
        if (c->isEditable())
            c->setEditText(shown);
    };
    replaceItem0(ComboBox1, width);
    replaceItem0(ComboBox7, width);
    replaceItem0(ComboBox2, height);
    replaceItem0(ComboBox8, height);
    replaceItem0(ComboBox3, rate);
    replaceItem0(ComboBox9, rate);
}

// Takes over a new source and returns the panel to DVD and NTSC.
void OutputPanel::SetSourceValues(int32_t width, int32_t height, double frameRate)
{
    const QString w = QString::number(width);
    const QString h = QString::number(height);
    const QString r = QString::asprintf("%.2f", frameRate);
    m_values.SourceX = width;
    m_values.SourceY = height;
    // The rate is read back from its two-decimal text so that the stored number equals the one in
    // the list: 23.976 becomes "23.98" and is stored as 23.98.
    m_values.SourceFramerate = r.toDouble();
    SetSourceEntries(w, h, r);
    ComboBox7->setEditText(ComboBox7->itemText(0));
    ComboBox8->setEditText(ComboBox8->itemText(0));
    ComboBox9->setEditText(ComboBox9->itemText(0));
    // The format comes before the TV standard. Coming from VCD with PAL, r1 first loads the PAL
    // preset for DVD, then R11 replaces it with the NTSC one. If both were selected already, no
    // handler runs and the boxes of GroupBox1 keep their text.
    r1->setChecked(true);
    R11->setChecked(true);
}

// The format comes from the stored values, not from the buttons, and decides which group's boxes
// are read. A text that cannot be read as a size or rate gives 0, so callers have to treat 0 as no
// usable value.
OutputSettings OutputPanel::Settings() const
{
    OutputSettings s;
    s.target = m_values.ConvertTo;
    s.tv = R11->isChecked() ? Format::Ntsc : Format::Pal;
    // A combo box without a current item reports -1, which is turned into 0, the "Fast" entry.
    s.quality = std::max(ComboBox4->currentIndex(), 0);
    s.codec = m_values.Codec;
    const bool avi = s.target == Format::Avi;
    s.width = ReadSizeBox((avi ? ComboBox7 : ComboBox1)->currentText()).value_or(0);
    s.height = ReadSizeBox((avi ? ComboBox8 : ComboBox2)->currentText()).value_or(0);
    s.frameRate = ReadRateBox((avi ? ComboBox9 : ComboBox3)->currentText()).value_or(0);
    return s;
}

void OutputPanel::ShowSettings(const OutputSettings &s)
{
    // Stored directly because the handler that would do it does not run when the button is already
    // selected, or when the format has no button.
    m_values.ConvertTo = s.target;
    // Selecting runs the button's handler only when it was not selected before.
    if (QRadioButton *b = FormatButton(s.target))
        b->setChecked(true);
    // This comes before the box texts are written: the format and TV handlers load presets or
    // source entries and would overwrite the stored sizes.
    if (s.tv == Format::Ntsc)
        R11->setChecked(true);
    else if (s.tv == Format::Pal)
        r12->setChecked(true);

    // Numbers are shown with "." whatever the locale.
    const QString x = QString::number(s.width);
    const QString y = QString::number(s.height);
    // Fifteen digits keep a rate such as 23.976024 whole; the default of six would show 23.976.
    const QString rate = QString::number(s.frameRate, 'g', 15);
    ComboBox1->setEditText(x);
    ComboBox7->setEditText(x);
    ComboBox2->setEditText(y);
    ComboBox8->setEditText(y);
    ComboBox3->setEditText(rate);
    ComboBox9->setEditText(rate);
    ComboBox4->setCurrentIndex(s.quality);

    if (s.target == Format::Avi) {
        // Finds the row by codec code and applies it to both lists. If the code is not listed the
        // index is -1, and ComboBox5Change then keeps the codec already in the values, still
        // updating the buttons and the engine.
        const int index = ComboBox6->findText(QString::number(s.codec));
        ComboBox6->setCurrentIndex(index);
        ComboBox5->setCurrentIndex(index);
        ComboBox5Change();
    }
}

// The order must be that of OutputFormats(), because FormatButton and SelectedFormat translate
// between the two lists by position alone.
QList<QRadioButton *> OutputPanel::formatButtons() const
{
    return {r1, r2, r3, r4, r5, r6};
}

// Returns null for a format that is not in the list, so callers test the result before using it.
QRadioButton *OutputPanel::FormatButton(const QString &format) const
{
    const qsizetype at = OutputFormats().indexOf(format);
    return at < 0 ? nullptr : formatButtons().at(at);
}

QString OutputPanel::SelectedFormat() const
{
    const QList<QRadioButton *> buttons = formatButtons();
    for (qsizetype i = 0; i < buttons.size(); ++i)
        if (buttons[i]->isChecked())
            return OutputFormats().at(i);
    return QString();
}

// Asks for a file name and returns it, or an empty string when the user cancels or the name
// contains a line break; callers should then keep the old path.
QString OutputPanel::BrowseOutput(QWidget *owner, const QString &initialPath)
{
    const QString format = SelectedFormat();
    const QString filter = format.isEmpty() ? QStringLiteral("All Files|*.*") : OutputFilter(format);
    const QString ext = r2->isChecked() ? QStringLiteral("avi") : QStringLiteral("mpg");
    QString path = Platform::instance().saveFileName(owner, QStringLiteral("Save As"),
                                                     FileDialogFilter(filter), initialPath);
    if (path.isEmpty())
        return QString();
    if (HasLineBreak(path)) {
        Platform::instance().hint(owner, BrowseText::LineBreak);
        return QString();
    }
    // The extension is added only if the file name has none: "clip" becomes "clip.mpg", or
    // "clip.avi" for AVI. "my.movie" stays as it is because "movie" counts as its suffix, and dots
    // in folder names play no part.
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + ext;
    return path;
}
