#pragma once

// Classes for the width check's own test: only Unexplained and StaleReason may be reported.
namespace planted {

// Has one public member too many and no reason.
class Unexplained {
public:
    void member1();
    void member2();
    void member3();
    void member4();
    void member5();
    void member6();
    void member7();
    void member8();
    void member9();
    void member10();
    void member11();
    void member12();
    void member13();
    void member14();
    void member15();
    void member16();
    void member17();
    void member18();
    void member19();
    void member20();
    void member21();
    void member22();
    void member23();
    void member24();
    void member25();
    void member26();
    void member27();
    void member28();
    void member29();
    void member30();
    void member31();
    void member32();
    void member33();
    void member34();
    void member35();
    void member36();
    void member37();
    void member38();
    void member39();
    void member40();
    void member41();

private:
    int hidden_ = 0;
};

// Has as many, with the reason right above it.
// Wider than the limit: one member per planted message.
class Explained {
public:
    void member1();
    void member2();
    void member3();
    void member4();
    void member5();
    void member6();
    void member7();
    void member8();
    void member9();
    void member10();
    void member11();
    void member12();
    void member13();
    void member14();
    void member15();
    void member16();
    void member17();
    void member18();
    void member19();
    void member20();
    void member21();
    void member22();
    void member23();
    void member24();
    void member25();
    void member26();
    void member27();
    void member28();
    void member29();
    void member30();
    void member31();
    void member32();
    void member33();
    void member34();
    void member35();
    void member36();
    void member37();
    void member38();
    void member39();
    void member40();
    void member41();

private:
    int hidden_ = 0;
};

class AtTheLimit {
public:
    void member1();
    void member2();
    void member3();
    void member4();
    void member5();
    void member6();
    void member7();
    void member8();
    void member9();
    void member10();
    void member11();
    void member12();
    void member13();
    void member14();
    void member15();
    void member16();
    void member17();
    void member18();
    void member19();
    void member20();
    void member21();
    void member22();
    void member23();
    void member24();
    void member25();
    void member26();
    void member27();
    void member28();
    void member29();
    void member30();
    void member31();
    void member32();
    void member33();
    void member34();
    void member35();
    void member36();
    void member37();
    void member38();
    void member39();
    void member40();

private:
    int hidden_ = 0;
};

// Once had more public members than the limit; its reason is no longer true.
// Wider than 40: one method per message.
class StaleReason {
public:
    void member1();
    void member2();
};

} // namespace planted
