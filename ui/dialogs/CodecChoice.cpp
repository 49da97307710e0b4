// The AVI codec choice of the output settings panel: the engine's codec list, the remembered
// codec, and the DivX and XviD buttons kept in step with the list.
#include "OutputPanel.h"

#include "TaskListFile.h"

#include <QComboBox>
#include <QRadioButton>


void OutputPanel::chooseCodec()
{
    if (m_values.CodecListFilled)
        return;

    ComboBox5->clear();
    ComboBox6->clear();
    const std::vector<AviCodec> codecs = EngineAviCodecs();
    for (const AviCodec &c : codecs) {
        ComboBox5->addItem(c.name);
        ComboBox6->addItem(QString::number(c.code));
    }
    ComboBox5->setCurrentIndex(-1);
    ComboBox6->setCurrentIndex(-1);

    m_values.HasLowerDivx = ComboBox6->findText(QString::number(CodecCode::LowerDivx)) >= 0;
    const int32_t remembered = ReadCodecPreference();
    m_values.Codec = DefaultAviCodec(remembered, codecs);
    if (remembered == CodecCode::Xvid) {
        DeselectRadio(RadioButton1);
        RadioButton2->setChecked(true);
    } else if (remembered != 0 && codecButtonFor(remembered) != RadioButton1) {
        // A codec of neither button; 'divx' and, without 'divx' installed, 'DIVX' stay DivX.
        DeselectRadio(RadioButton1);
    }
    selectCodecEntry();
    // The placeholder name is the engine's own convention.
    MclVideoSetFileName(m_engine, "c:\\123.avi");
    MclVideoSetCodec(m_engine, m_values.Codec);
    m_values.CodecListFilled = true;
}

QRadioButton *OutputPanel::codecButtonFor(int32_t code) const
{
    if (code == CodecCode::Xvid)
        return RadioButton2;
    if (code == CodecCode::LowerDivx)
        return RadioButton1;
    // 'DIVX' is what the DivX button stands for only when 'divx' is not installed; otherwise the
    // button would replace it by 'divx'.
    if (code == CodecCode::UpperDivx && !m_values.HasLowerDivx)
        return RadioButton1;
    return nullptr;
}

void OutputPanel::selectCodecEntry()
{
    const int index = ComboBox6->findText(QString::number(m_values.Codec));
    ComboBox5->setCurrentIndex(index);
    ComboBox6->setCurrentIndex(index);
}

void OutputPanel::RadioButton1Click()
{
    m_values.Codec = m_values.HasLowerDivx ? CodecCode::LowerDivx : CodecCode::UpperDivx;
    selectCodecEntry();
    MclVideoSetCodec(m_engine, m_values.Codec);
}

void OutputPanel::RadioButton2Click()
{
    m_values.Codec = CodecCode::Xvid;
    selectCodecEntry();
    MclVideoSetCodec(m_engine, m_values.Codec);
}

void OutputPanel::ComboBox5Change()
{
    const int index = ComboBox5->currentIndex();
    if (index >= 0 && index < ComboBox6->count()) {
        bool ok = false;
        const int32_t code = ComboBox6->itemText(index).toInt(&ok);
        if (ok)
            m_values.Codec = code;
    }
    if (QRadioButton *button = codecButtonFor(m_values.Codec)) {
        button->setChecked(true); // runs its handler only when it was not selected
    } else {
        DeselectRadio(RadioButton1);
        DeselectRadio(RadioButton2);
    }
    MclVideoSetCodec(m_engine, m_values.Codec);
}

void OutputPanel::BitBtn8Click()
{
    MclVideoAviCodecConfigDlg(m_engine);
}
