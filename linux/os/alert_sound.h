#pragma once

// The alert sound that counts a countdown down: the seam and libcanberra behind it.

class QThread;

// The desktop's alert sound, one beep at a time.
class AlertSound
{
public:
    virtual ~AlertSound() = default;
    // Sounds the alert once; returns at once.
    virtual void beep() = 0;
    // Gets the sound ready, so that a countdown's first beep sounds on time; returns at once.
    virtual void prepare() { }
};

// The sound theme's bell through libcanberra, played on a thread of its own; the X11 bell where
// there is no sound server or theme.
class CanberraSound final : public AlertSound
{
public:
    CanberraSound();
    ~CanberraSound() override;

    void beep() override;
    void prepare() override;

private:
    class Beeper *beeper = nullptr;
    QThread *soundThread = nullptr;
};
