// Transactions. Tasks only.
#pragma once

#include <boost/smart_ptr/scoped_ptr.hpp>

namespace txn {

class Transaction {
public:
    enum TransAccess { kReadAccess = 1 };

    // The host's own, including whatever it hands out under this transaction.
    struct State;
    State& state() const { return *m_State; }

protected:
    Transaction();
    ~Transaction();

private:
    boost::scoped_ptr<State> m_State;
};

// Holds the Trans lock while it lives, which can hold up host I/O.
class MasterTransaction : public Transaction {
public:
    // The tag is a name, or a scratch area of one block that outlives the transaction.
    MasterTransaction(const char* tag, TransAccess access);
    ~MasterTransaction();
};

}  // namespace txn
