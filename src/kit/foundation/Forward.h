#pragma once

namespace kit {

class Bundle;
class Clock;
class Condition;
class FileManager;
class LogCapture;
class ManualClock;
class MonotonicClock;
class NotificationCenter;
class Object;
class RunLoop;
class StringObject;
class Thread;
class Timer;
class UserDefaults;
struct Error;
struct FileAttributes;
struct Notification;
template<typename T>
class Result;

}
