// The test operating system: one line on the virt machine's PL011, then the
// machine powers off. Nothing but registers and the stack: no data to
// relocate, so it runs wherever it was loaded.
#define PL011_DR ((volatile unsigned *)0x09000000u)
#define PL011_FR ((volatile unsigned *)0x09000018u)
#define PL011_FR_TXFF 0x20u

void TestOsPowerOff(void);
void TestOsMain(unsigned ImageLength);

static void PutChar(char Character) {
  while ((*PL011_FR & PL011_FR_TXFF) != 0) {
  }
  *PL011_DR = (unsigned char)Character;
}

static void PutText(const char *Text) {
  while (*Text != 0) PutChar(*Text++);
}

// By subtraction: the image links no division helper.
static void PutDecimal(unsigned Value) {
  static const unsigned Powers[] = {1000000000u, 100000000u, 10000000u, 1000000u, 100000u,
                                    10000u,      1000u,      100u,      10u,      1u};
  int Started = 0;
  for (unsigned Index = 0; Index < sizeof(Powers) / sizeof(Powers[0]); Index++) {
    char Digit = '0';
    while (Value >= Powers[Index]) {
      Value -= Powers[Index];
      Digit++;
    }
    if (Digit != '0' || Started || Powers[Index] == 1) {
      PutChar(Digit);
      Started = 1;
    }
  }
}

void TestOsMain(unsigned ImageLength) {
  PutText("os: started, image ");
  PutDecimal(ImageLength);
  PutText(" bytes\r\n");
  TestOsPowerOff();
}
