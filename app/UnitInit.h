// The start-up notice, seen on its own while the engine instance is being created.
#pragma once

#include <QWidget>

class QLabel;

class TFormInit final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormInit)
public:
    explicit TFormInit(QWidget *owner);

    QLabel *Label1;

protected:
    // The user cannot close it; its owner deletes it.
    void closeEvent(QCloseEvent *event) override;
};
