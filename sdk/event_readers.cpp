// The typed event readers live with the records (sdk/types/event.cpp); nothing is left here.
