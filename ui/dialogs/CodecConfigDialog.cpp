// The settings dialog of an AVI codec: rate control and key-frame interval. The engine keeps
// what is chosen for later conversions with that codec; it calls this dialog through the
// procedure the program installs.
#include "CodecConfigDialog.h"

#include "MclDef.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Builds its controls once, in the constructor, to suit one codec. The four member pointers stay
// null for a lossless codec, and result() takes a null m_mode to mean that there is nothing to
// read back.
class CodecConfigDialog final : public QDialog {
public:
    CodecConfigDialog(const MclCodecDlgInfo &codec, const MclCodecConfig &config)
    {
        setObjectName(QStringLiteral("codecConfigDialog"));
        // A null name becomes empty text, because the title is built before anything else is known
        // about the codec.
        setWindowTitle(QStringLiteral("%1 settings").arg(QString::fromUtf8(codec.displayName ? codec.displayName : "")));
        setModal(true);
        auto *layout = new QVBoxLayout(this);
        auto *form = new QFormLayout;
        layout->addLayout(form);

        if (codec.lossless) {
            auto *note = new QLabel(QStringLiteral("This codec is lossless: it keeps every picture exactly, so there is nothing to set."), this);
            note->setObjectName(QStringLiteral("losslessNote"));
            note->setWordWrap(true);
            layout->addWidget(note);
        } else {
            m_mode = new QComboBox(this);
            m_mode->setObjectName(QStringLiteral("rateControl"));
            m_mode->addItem(QStringLiteral("Average bit rate"));
            // Index 1 means constant quality wherever m_mode is read, so this entry has to stay
            // second. A codec without a quality scale gets only index 0.
            if (codec.qualityScale != MCL_QUALITY_SCALE_NONE)
                m_mode->addItem(QStringLiteral("Constant quality"));
            // A stored wish for constant quality falls back to index 0 when the codec has no
            // scale, as index 1 does not exist then.
            m_mode->setCurrentIndex(config.constantQuality && codec.qualityScale != MCL_QUALITY_SCALE_NONE ? 1 : 0);
            form->addRow(QStringLiteral("Rate control:"), m_mode);

            m_bitRate = new QSpinBox(this);
            m_bitRate->setObjectName(QStringLiteral("bitRate"));
            // The special text replaces the minimum of the range, so a stored rate of 0 shows as
            // "Automatic" and is read back as 0.
            m_bitRate->setRange(0, 100000);
            m_bitRate->setSingleStep(100);
            m_bitRate->setSuffix(QStringLiteral(" kbit/s"));
            m_bitRate->setSpecialValueText(QStringLiteral("Automatic"));
            m_bitRate->setValue(config.bitRateKbit);
            form->addRow(QStringLiteral("Bit rate:"), m_bitRate);

            m_quality = new QSpinBox(this);
            m_quality->setObjectName(QStringLiteral("quality"));
            if (codec.qualityScale == MCL_QUALITY_SCALE_CRF) {
                m_quality->setRange(0, 51);
                m_quality->setToolTip(QStringLiteral("Constant rate factor: lower is better (0 is lossless, 23 is usual)."));
            } else {
                m_quality->setRange(1, 31);
                m_quality->setToolTip(QStringLiteral("Quantiser: lower is better (2 to 5 is usual)."));
            }
            // The range depends on the scale, so it is set first. A stored 0 becomes 1 on the
            // quantiser scale but stays 0 on the rate factor scale, where 60 would become 51.
            m_quality->setValue(std::clamp(config.quality, m_quality->minimum(), m_quality->maximum()));
            form->addRow(QStringLiteral("Quality:"), m_quality);

            m_keyFrames = new QSpinBox(this);
            m_keyFrames->setObjectName(QStringLiteral("keyFrameInterval"));
            m_keyFrames->setRange(1, 1000);
            m_keyFrames->setSuffix(QStringLiteral(" frames"));
            m_keyFrames->setValue(config.keyFrameInterval);
            form->addRow(QStringLiteral("Key frame every:"), m_keyFrames);

            auto follow = [this] {
                const bool cq = m_mode->currentIndex() == 1;
                m_bitRate->setEnabled(!cq);
                m_quality->setEnabled(cq);
            };
            connect(m_mode, &QComboBox::currentIndexChanged, this, follow);
            // The starting index was set before the signal was connected, so the enabled states
            // are brought in line by hand once.
            follow();
        }
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->setObjectName(QStringLiteral("buttonBox"));
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout->addWidget(buttons);
    }

    // Takes the present settings by value and overwrites what the dialog shows, so a field without
    // a control passes through unchanged.
    MclCodecConfig result(MclCodecConfig config) const
    {
        if (!m_mode)
            return config;
        // A disabled box is read too: with constant quality chosen, the bit rate is still kept for
        // a later switch back.
        config.constantQuality = m_mode->currentIndex() == 1 ? 1 : 0;
        config.bitRateKbit = m_bitRate->value();
        config.quality = m_quality->value();
        config.keyFrameInterval = m_keyFrames->value();
        return config;
    }

private:
    QComboBox *m_mode = nullptr;
    QSpinBox *m_bitRate = nullptr;
    QSpinBox *m_quality = nullptr;
    QSpinBox *m_keyFrames = nullptr;
};

// Runs the dialog modally and returns 1 after OK, 0 after Cancel or closing. *config is written
// only after OK, and both pointers must be valid, since they are dereferenced at once.
int32_t showCodecConfigDialog(const MclCodecDlgInfo *codec, MclCodecConfig *config)
{
    CodecConfigDialog dialog(*codec, *config);
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    *config = dialog.result(*config);
    return 1;
}

} // namespace

void InstallCodecConfigDialog()
{
    MclSetCodecConfigDlgProc(showCodecConfigDialog);
}
