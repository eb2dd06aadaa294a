SET TERM ^
INSERT INTO A VALUES (1);
^
set term ; ^
