// A test's hands inside the real program: a Qt generic plugin that the program loads when
// QT_QPA_GENERIC_PLUGINS names it. It writes the task table's rows ("status|source" per line)
// to $FW_DRIVER_ROWS whenever they change, and plays the actions of $FW_DRIVER_ACTIONS, one after
// another, separated by ";":
//   add:PATH  the Convert dialog, browsing to PATH, accepted as it proposes
//   execute   the Execute button
// It knows the program only by its controls' object names.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGenericPlugin>
#include <QLineEdit>
#include <QSaveFile>
#include <QTimer>
#include <QTreeView>

namespace {

class Driver final : public QObject {
public:
    Driver()
    {
        m_actions = qEnvironmentVariable("FW_DRIVER_ACTIONS").split(QLatin1Char(';'), Qt::SkipEmptyParts);
        m_rowsPath = qEnvironmentVariable("FW_DRIVER_ROWS");
        connect(&m_timer, &QTimer::timeout, this, &Driver::step);
        m_timer.start(50);
    }

private:
    static QWidget *topLevel(const char *name)
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String(name) && w->isVisible())
                return w;
        return nullptr;
    }

    static void clickLater(QWidget *in, const char *name)
    {
        if (auto *b = in ? in->findChild<QAbstractButton *>(QLatin1String(name)) : nullptr)
            QTimer::singleShot(0, b, &QAbstractButton::click);
    }

    // The file name typed into the dialog's name field, as a user would, then Open. selectFile()
    // is no answer here: it leaves a focused name field alone and clears the list's selection,
    // so the dialog would return no file. Typed again until the dialog reports that name.
    static void acceptWhenChosen(QFileDialog *files, const QString &file, int tries)
    {
        QTimer::singleShot(50, files, [files, file, tries] {
            if (files->selectedFiles().value(0) == file || tries <= 0) {
                static_cast<QDialog *>(files)->accept(); // the Open button's checks and answer
                return;
            }
            if (auto *name = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText(file);
            else
                files->selectFile(file);
            acceptWhenChosen(files, file, tries - 1);
        });
    }

    void dumpRows(QWidget *form)
    {
        auto *list = form->findChild<QTreeView *>(QStringLiteral("ListView1"));
        if (!list || !list->model() || m_rowsPath.isEmpty())
            return;
        const QAbstractItemModel *rows = list->model();
        QByteArray text;
        for (int r = 0; r < rows->rowCount(); ++r)
            text += (rows->index(r, 4).data().toString() + QLatin1Char('|') + rows->index(r, 0).data().toString()).toUtf8() + '\n';
        if (text == m_lastRows && QFile::exists(m_rowsPath))
            return;
        QSaveFile out(m_rowsPath);
        if (out.open(QIODevice::WriteOnly) && out.write(text) == text.size() && out.commit())
            m_lastRows = text;
    }

    void step()
    {
        QWidget *form = topLevel("FormConvert");
        if (!form)
            return;
        dumpRows(form);
        if (QWidget *modal = QApplication::activeModalWidget()) {
            // Acted on once; again only if it is still there a second later (a file dialog
            // still reading its folder may ignore the first answer).
            if (modal == m_handled && m_since.elapsed() < 1000)
                return;
            m_handled = modal;
            m_since.start();
            qWarning("driver: answering %s %s", modal->metaObject()->className(), qPrintable(modal->objectName()));
            if (auto *files = qobject_cast<QFileDialog *>(modal)) {
                acceptWhenChosen(files, m_file, 40);
            } else if (modal->objectName() == QLatin1String("FormInput")) {
                // Browse until the source is there, then OK.
                auto *source = modal->findChild<QLineEdit *>(QStringLiteral("Edit1"));
                clickLater(modal, source && !source->text().isEmpty() ? "BitBtn5" : "BitBtn1");
            }
            return;
        }
        m_handled = nullptr;
        if (m_actions.isEmpty())
            return;
        const QString action = m_actions.takeFirst();
        qWarning("driver: %s", qPrintable(action));
        if (action.startsWith(QLatin1String("add:"))) {
            m_file = action.mid(4);
            clickLater(form, "btnConvert");
        } else if (action == QLatin1String("execute")) {
            clickLater(form, "btnExecute");
        }
    }

    QStringList m_actions;
    QString m_rowsPath;
    QString m_file;
    QByteArray m_lastRows;
    QTimer m_timer;
    QWidget *m_handled = nullptr;
    QElapsedTimer m_since;
};

class DriverPlugin final : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "driver.json")
public:
    QObject *create(const QString &key, const QString &) override
    {
        return key.compare(QLatin1String("fwtestdriver"), Qt::CaseInsensitive) == 0 ? new Driver : nullptr;
    }
};

} // namespace

#include "FwTestDriver.moc"
