/* The floor of exec time: a program that does nothing. */
int main(void) { return 0; }
