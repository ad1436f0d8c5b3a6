#ifndef RECORDINGSOUNDPORT_H
#define RECORDINGSOUNDPORT_H

// A sound port that plays nothing and writes down what it was asked to play.

#include "mainwindow/SoundPort.h"

#include <QStringList>

class RecordingSoundPort : public SoundPort
{
public:
    explicit RecordingSoundPort(QStringList *played) : played(played) {}
    void play(const QString &file) override { played->append(file); }
    QStringList *played;
};

#endif
