; dosloop.asm - the DOS calls a record of the upgrade needs, and nothing else (nasm -f bin),
; for the DOS benchmark: it opens MESSAGES.HDR as the upgrade does (82h), and for every
; record whose word lies wholly inside the file locks the word's two bytes, seeks, reads
; them, seeks back, writes them one more and unlocks them; then it closes the file. A lock
; that fails (no file sharing) is gone on without, as the upgrade does there. Exit code 0,
; or the DOS error of an open, seek, read or write that failed.
	cpu 386
	org 100h

record	equ 136
word_at	equ 114

start:	mov dx, fname
	mov ax, 3D82h
	int 21h
	jc fail
	mov [hnd], ax
	mov bx, ax
	mov ax, 4202h
	xor cx, cx
	xor dx, dx
	int 21h
	jc fail
	mov [len], ax
	mov [len+2], dx
.rec:	mov eax, [off]
	add eax, 2
	cmp eax, [len]
	ja .done
	mov ax, 5C00h
	call region
	mov ax, 4200h
	call seek
	mov ah, 3Fh
	call word2
	inc word [value]
	mov ax, 4200h
	call seek
	mov ah, 40h
	call word2
	mov ax, 5C01h
	call region
	add dword [off], record
	jmp .rec
.done:	mov bx, [hnd]
	mov ah, 3Eh
	int 21h
	mov ax, 4C00h
	int 21h

; AX the call; the word's two bytes at [off] of the file.
region:	mov bx, [hnd]
	mov cx, [off+2]
	mov dx, [off]
	xor si, si
	mov di, 2
	int 21h
	ret
seek:	mov bx, [hnd]
	mov cx, [off+2]
	mov dx, [off]
	int 21h
	jc fail
	ret
word2:	mov bx, [hnd]
	mov cx, 2
	mov dx, value
	int 21h
	jc fail
	ret

fail:	mov ah, 4Ch
	int 21h

fname	db 'C:\BBS\GLOBAL\SYSTEM\MESSAGES.HDR', 0
hnd	dw 0
value	dw 0
	align 4
off	dd word_at
len	dd 0
