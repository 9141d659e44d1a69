#include "ui/TaskBar.h"

#include "ui/Dialogs.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

TaskBar::TaskBar(Dialogs* dialogLayer, QWidget* boxes, QWidget* parent)
    : QWidget(parent), dialogs(dialogLayer), boxParent(boxes), runner(new TaskRunner(this)),
      label(new QLabel(this)), progressBar(new QProgressBar(this)),
      cancelButton(new QPushButton(QStringLiteral("取消任务"), this)) {
    label->setObjectName(QStringLiteral("taskLabel"));
    // The label takes the room it is given and shortens its text to it; its text never asks
    // for width, or a long path would push the bar and the button off the status bar.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->installEventFilter(this);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    progressBar->setRange(0, 100);
    progressBar->setFixedWidth(220);
    progressBar->hide();
    cancelButton->setToolTip(QStringLiteral("取消当前正在执行的导入、去重、统计或存档复制任务。"));
    cancelButton->setAutoDefault(false);
    cancelButton->hide();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label, 1);
    layout->addWidget(progressBar);
    layout->addWidget(cancelButton);

    connect(cancelButton, &QPushButton::clicked, this, &TaskBar::cancel);
    connect(runner, &TaskRunner::started, this, &TaskBar::onStarted);
    connect(runner, &TaskRunner::progress, this, &TaskBar::onProgress);
    connect(runner, &TaskRunner::completed, this, &TaskBar::onCompleted);
}

TaskBar::~TaskBar() = default;

bool TaskBar::run(const QString& title, TaskBody body, Completion completion) {
    if (runner->isRunning()) {
        dialogs->information(boxParent, QStringLiteral("后台任务"),
                             QStringLiteral("已有后台任务在运行，请稍候。"));
        return false;
    }
    pending = std::move(completion);
    runner->start(title, std::move(body));
    return true;
}

void TaskBar::setBusy(bool busy) {
    progressWaiting = false;
    progressBar->setVisible(busy);
    cancelButton->setVisible(busy);
    cancelButton->setEnabled(busy);
    cancelButton->setText(QStringLiteral("取消任务"));
    if (busy)
        progressBar->setValue(0);
    else
        showText(QString());
    Q_EMIT busyChanged(busy);
}

void TaskBar::cancel() {
    runner->cancel();
    cancelButton->setEnabled(false);
    cancelButton->setText(QStringLiteral("正在取消..."));
}

// The task's title and progress live in the task label only: echoing them in the status bar's
// message showed the same text twice, and a late one outlived the task.
void TaskBar::onStarted(const QString& title) {
    setBusy(true);
    showText(title);
}

void TaskBar::onProgress(int percent, const QString& message) {
    // A task may report hundreds of steps at once (the usage scan: 30 per version); laying out
    // and painting each one held up the window. The bar and label take the last of a batch.
    shownPercent = percent;
    shownMessage = message;
    progressWaiting = true;
    if (!progressQueued) {
        progressQueued = true;
        QTimer::singleShot(0, this, &TaskBar::showProgress);
    }
}

void TaskBar::showProgress() {
    progressQueued = false;
    if (!progressWaiting)
        return;
    progressWaiting = false;
    progressBar->setValue(qBound(0, shownPercent, 100));
    showText(shownMessage);
}

void TaskBar::showText(const QString& text) {
    fullText = text;
    label->setToolTip(text);
    fitText();
}

void TaskBar::fitText() {
    // Until it is laid out the label has no width of its own to shorten to.
    if (!label->isVisible()) {
        label->setText(fullText);
        return;
    }
    label->setText(progressText(fullText, label->fontMetrics(), label->contentsRect().width()));
}

bool TaskBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == label && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        fitText();
    return QWidget::eventFilter(watched, event);
}

QString TaskBar::progressText(const QString& message, const QFontMetrics& metrics, int width) {
    // "计算哈希：<path>，1.2 GB / 9.1 GB，180 MB/s，剩余约 45 秒": at 1280 px the path pushed the
    // speed and time left out of sight. The figures go first and the path, shortened in its
    // middle, fills what is left.
    // A step without figures ("正在删除：<path>") keeps its step whole as well.
    static const QRegularExpression shape(QStringLiteral("^([^：]+)：([^，]+)(?:，(.+))?$"));
    const QRegularExpressionMatch match = shape.match(message);
    if (!match.hasMatch())
        return metrics.elidedText(message, Qt::ElideMiddle, width);
    const QString figures = match.captured(3);
    const QString head = figures.isEmpty()
                             ? match.captured(1) + QStringLiteral("：")
                             : QStringLiteral("%1，%2：").arg(match.captured(1), figures);
    const int room = qMax(width - metrics.horizontalAdvance(head), metrics.averageCharWidth() * 12);
    const QString text = head + metrics.elidedText(match.captured(2), Qt::ElideMiddle, room);
    // A wide font may leave no room even so: the end goes, never the width.
    return metrics.horizontalAdvance(text) <= width
               ? text
               : metrics.elidedText(text, Qt::ElideRight, width);
}

void TaskBar::onCompleted(const TaskOutcome& outcome) {
    setBusy(false);
    if (outcome.cancelled())
        Q_EMIT statusMessage(cancelledMessage(), 8000);
    // Taken out first: the completion may start the next task and store a new one.
    Completion completion = std::move(pending);
    pending = nullptr;
    if (completion)
        completion(outcome);
    else if (outcome.failed())
        dialogs->warning(boxParent, QStringLiteral("任务失败"), outcome.error);
    Q_EMIT busyChanged(runner->isRunning());
}
