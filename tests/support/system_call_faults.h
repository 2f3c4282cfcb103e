// Fails one system call of the Linux host, counted across its whole call table: the n-th
// call the host makes, whichever it is, answers a chosen errno. For sweeps that reach every
// error path of a sequence of DOS calls: count its calls once without a fault, then fail
// each of them in turn.
#ifndef TESTS_SYSTEM_CALL_FAULTS_H
#define TESTS_SYSTEM_CALL_FAULTS_H

class SystemCallFaults {
 public:
  // Wraps every entry of the host's call table. Call failAt (counted from 1; 0 for none)
  // fails with error and does nothing else, except close and closedir, which release the
  // descriptor and then report the error, as Linux does.
  SystemCallFaults(int failAt, int error);
  // Puts the real calls back.
  ~SystemCallFaults();
  SystemCallFaults(const SystemCallFaults&) = delete;
  SystemCallFaults& operator=(const SystemCallFaults&) = delete;

  // How many calls the host has made since.
  int calls() const;
  // Whether the call to fail has been reached.
  bool failed() const;
};

#endif
