// State that each thread keeps its own of: on Linux the routines may be called from several
// threads at once, each with its own handles, and each has its own last error, search and
// name areas. A DOS program has one thread, and the build says so (SHAREDFILE_THREADS off).
#ifndef SHAREDFILE_PER_THREAD_H
#define SHAREDFILE_PER_THREAD_H

#if SHAREDFILE_THREADS
#define SHAREDFILE_PER_THREAD thread_local
#else
#define SHAREDFILE_PER_THREAD
#endif

#endif
