// Threads of the host-lookup and socket back ends. They start here, named as
// the system names them, until the named-thread service of the operation
// table takes them over; nothing else in those back ends depends on how the
// thread was made.
#pragma once

#include <pthread.h>

#include <thread>

template <class F>
std::thread ExeSeamStartThread(const char* name, F body) {
    return std::thread([name, body]() {
        pthread_setname_np(pthread_self(), name);
        body();
    });
}
